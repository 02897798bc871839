#pragma once

#include <optional>

namespace tmk {

// Return and Escape count on a card only after one second on screen.
inline constexpr double kApprovalKeyDelay = 1.0;

// Whether a card's Return (approve) and Escape (decline) may act: only while the keyboard focus
// is inside the card, came there by the user's own doing (a press in the card, Tab, or the
// activation of a window that had been on screen for a second), and the card has been shown
// for a second. A key meant for another window that lands on a fresh card does nothing.
// Times are seconds on one clock. Plain model, main thread.
class ApprovalKeys {
public:
    enum class Cause { Program, Mouse, Tab, Activation };

    explicit ApprovalKeys(double shownAt) : m_shownAt(shownAt) {}

    // Focus came into the card; `windowShownAt` is when its window last came on screen.
    void focusIn(Cause cause, double at, double windowShownAt);
    // A mouse press inside the card.
    void pressed();
    void focusOut();

    bool armed() const { return m_focused && m_byUser; }
    // Whether a key at `at` acts.
    bool accepts(double at) const { return armed() && at - m_shownAt >= kApprovalKeyDelay; }

private:
    double m_shownAt;
    bool m_focused = false;
    bool m_byUser = false;
};

} // namespace tmk
