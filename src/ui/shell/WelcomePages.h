#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tmk {

class WelcomeModel;

// The four pages of the welcome window. Each shows its part of the model and calls its actions;
// none holds state of its own. Main thread.

// Page 1: what Tandemark does.
class WelcomeIntroPage : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeIntroPage(WelcomeModel& model, QWidget* parent = nullptr);
};

// Page 2: Tandemark into each AI app, and the tmk command.
class WelcomeAppsPage : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeAppsPage(WelcomeModel& model, QWidget* parent = nullptr);

private:
    void showRows();

    WelcomeModel& m_model;
    QWidget* m_card;
    QVBoxLayout* m_rows;
    QCheckBox* m_launcher = nullptr;
};

// Page 3: the SSH hosts, or a first database or server.
class WelcomeConnectionPage : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeConnectionPage(WelcomeModel& model, QWidget* parent = nullptr);

private:
    void showHosts();
    void showNotes();

    WelcomeModel& m_model;
    QLabel* m_hostsSubtitle = nullptr;
    QPushButton* m_import = nullptr;
    QWidget* m_importNote = nullptr;
    QWidget* m_connections = nullptr;
};

// Page 4: notifications, the phone and the sound.
class WelcomeApprovalPage : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeApprovalPage(WelcomeModel& model, QWidget* parent = nullptr);

private:
    void showNotifications();
    void showPrefs();

    WelcomeModel& m_model;
    QLabel* m_bell = nullptr;
    QLabel* m_title = nullptr;
    QPushButton* m_allow = nullptr;
    QCheckBox* m_sendToPhone = nullptr;
    QComboBox* m_sound = nullptr;
};

} // namespace tmk
