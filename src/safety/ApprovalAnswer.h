#pragma once

#include <QString>

namespace tmk {

// How an approval request was settled: approve once, approve and remember, or deny with a reason.
struct ApprovalAnswer {
    enum class Kind { Approve, ApproveAlways, Deny };

    Kind kind = Kind::Deny;
    QString text; // who approved, or why it was denied

    // Who approved from a surface on this computer, on every surface.
    static inline const QString youOnThisComputer = QStringLiteral("You on this computer");

    static ApprovalAnswer approve(QString by) { return {Kind::Approve, std::move(by)}; }
    static ApprovalAnswer approveAlways(QString by) { return {Kind::ApproveAlways, std::move(by)}; }
    static ApprovalAnswer deny(QString reason) { return {Kind::Deny, std::move(reason)}; }

    bool isApproving() const { return kind != Kind::Deny; }
    // Who approved; empty for a denial.
    QString by() const { return isApproving() ? text : QString(); }
    // Why it was denied; empty for an approval.
    QString reason() const { return isApproving() ? QString() : text; }

    bool operator==(const ApprovalAnswer&) const = default;
};

} // namespace tmk
