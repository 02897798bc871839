#pragma once

// A real Store in a private folder for the settings pages, with the clock at a Berlin moment,
// the calendar fixed to Europe/Berlin and en_US, and helpers for known apps, saves and
// controls found by name.
#include "state/StoreFixture.h"

#include "safety/Calendar.h"
#include "state/Connection.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QWidget>

#include <memory>

namespace tmk::test {

class SettingsFixture : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        now = QDateTime(QDate(2025, 3, 5), QTime(14, 20), QTimeZone("Europe/Berlin"));
        open();
        saves = std::make_unique<QSignalSpy>(store.get(), &Store::stateFileWritten);
    }
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            w->deleteLater();
        settle();
        saves.reset();
        StoreFixture::TearDown();
    }

    static Calendar berlin() { return {QTimeZone("Europe/Berlin"), QLocale(QLocale::English, QLocale::UnitedStates)}; }

    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Known apps, the first given seen most recently.
    void addApps(const QStringList& keys)
    {
        for (qsizetype i = 0; i < keys.size(); ++i) {
            ClientSettings client;
            client.key = keys[i];
            client.name = keys[i].toUpper();
            client.lastSeen = now.addSecs(-60 * (i + 1));
            store->upsertClient(client);
        }
        saves->clear();
    }

    Connection addConnection(const QString& name)
    {
        Connection connection = Connection::make(name, ConnectionKind::Ssh);
        store->upsertConnection(connection);
        saves->clear();
        return connection;
    }

    int saveCount() const { return int(saves->count()); }

    template <typename T>
    static T* child(QWidget* root, const QString& name)
    {
        T* found = root->findChild<T*>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }

    // Every enabled control that is shown takes focus from Tab.
    static QStringList unreachable(QWidget* root)
    {
        QStringList names;
        for (QWidget* w : root->findChildren<QWidget*>()) {
            const bool control = qobject_cast<QAbstractButton*>(w) || w->inherits("QComboBox") || w->inherits("QLineEdit")
                || w->inherits("QAbstractSpinBox");
            if (control && w->isVisibleTo(root) && w->isEnabled() && !(w->focusPolicy() & Qt::TabFocus))
                names.append(w->objectName() + QLatin1Char('/') + QString::fromLatin1(w->metaObject()->className()));
        }
        return names;
    }

    std::unique_ptr<QSignalSpy> saves;
};

} // namespace tmk::test
