#pragma once

#include <QLocale>
#include <QTimeZone>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace tmk {

class Updater;

// The "Updates" section of the settings: version, last check, the automatic switches, the
// channel picker with its note, and "Check for Updates…". Follows the updater's changes.
// Main thread.
class UpdatesSection : public QWidget {
    Q_OBJECT
public:
    static inline const QString noteText =
        QStringLiteral("Stable is for everyday use. Beta gets new features earlier and may have rough edges.");

    explicit UpdatesSection(Updater& updater, QWidget* parent = nullptr);
    // The zone and locale of the "Last checked" text (tests pin them).
    void setCalendar(const QTimeZone& zone, const QLocale& locale);

    void refresh();

private:
    Updater& m_updater;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
    QLocale m_locale;
    QLabel* m_version;
    QLabel* m_lastChecked;
    QCheckBox* m_automatic;
    QCheckBox* m_download;
    QComboBox* m_channel;
    QPushButton* m_check;
};

} // namespace tmk
