#pragma once

#include "platform/Result.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace tmk {

// The user's settings as one typed JSON file ($XDG_CONFIG_HOME/Tandemark/defaults.json).
// Read once, kept in memory, written whole and atomically on every change. Main thread only.
// A value of another type than asked for reads as absent, so the caller's default applies.
class UserDefaults {
public:
    // The instance over the user's defaults file.
    static UserDefaults& shared();

    explicit UserDefaults(QString filePath);

    QString filePath() const { return m_path; }

    std::optional<bool> boolValue(const QString& key) const;
    // Integral numbers only: 2.5 reads as absent.
    std::optional<qint64> integer(const QString& key) const;
    std::optional<double> number(const QString& key) const;
    std::optional<QString> text(const QString& key) const;
    std::optional<QJsonArray> list(const QString& key) const;
    std::optional<QJsonObject> dictionary(const QString& key) const;
    // Any stored value; Undefined when absent.
    QJsonValue value(const QString& key) const;

    // Null stores JSON null; use remove to delete a key. A value JSON cannot hold is refused.
    Result<void> set(const QString& key, const QJsonValue& value);
    Result<void> remove(const QString& key);

private:
    void load();
    Result<void> save(const QJsonObject& next);
    Result<void> setAsideUnreadable();

    QString m_path;
    QJsonObject m_values;
    bool m_unreadable = false;
};

} // namespace tmk
