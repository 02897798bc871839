#pragma once

#include "ui/shell/AIAppSetup.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace tmk {

class LineLimitedLabel;

// One AI app on one line with "Add", which writes Tandemark's entry into the app's configuration
// through the setup; "Added" once the entry is there. Whether it is there is read again each
// time the row is shown. A failure shows under the name until the next success. Main thread.
class QuickInstallRow : public QWidget {
    Q_OBJECT
public:
    QuickInstallRow(AIClientTarget target, AIAppSetup& setup, QWidget* parent = nullptr);

    const AIClientTarget& target() const { return m_target; }
    bool added() const { return m_added; }
    std::optional<QString> error() const { return m_error; }

    // The action of "Add".
    void install();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    AIClientTarget m_target;
    AIAppSetup& m_setup;
    bool m_added = false;
    std::optional<QString> m_error;
    LineLimitedLabel* m_errorLabel;
    QWidget* m_addedLabel;
    QPushButton* m_add;
};

} // namespace tmk
