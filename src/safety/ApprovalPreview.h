#pragma once

#include "platform/Result.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tmk {

// What the user is shown before approving a call, for example the rows a statement would touch.
struct ApprovalPreview {
    QString summary;
    std::optional<qint64> affectedCount;
    QStringList columns;
    QList<QStringList> rows;
    std::optional<QString> before;
    std::optional<QString> after;
    std::optional<QString> note;

    bool operator==(const ApprovalPreview&) const = default;

    // Keys named as the fields; the optional ones only when present.
    QJsonObject toJson() const;
    // "summary", "columns" and "rows" required; a wrong type fails; unknown keys ignored.
    static Result<ApprovalPreview> fromJson(const QJsonObject& object);
};

} // namespace tmk
