#pragma once

#include "ui/settings/ScheduleEditorModel.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class QButtonGroup;
class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class QToolButton;
class QWidget;

namespace tmk {

class Store;

// The sheet for one auto-approve schedule: a window-modal dialog over a working copy, opened
// with open(); Save (the default button) writes it into the store, Cancel (Escape) drops it.
// Main thread.
class ScheduleEditor : public QDialog {
    Q_OBJECT
public:
    ScheduleEditor(Store& store, AutoSchedule schedule, Calendar calendar, QWidget* parent = nullptr);

    const ScheduleEditorModel& model() const { return m_model; }

private:
    void redraw();
    void saveAndClose();

    QPointer<Store> m_store;
    ScheduleEditorModel m_model;
    QLineEdit* m_name;
    QButtonGroup* m_kinds;
    QWidget* m_times;
    QTimeEdit* m_from;
    QTimeEdit* m_to;
    QLabel* m_pastMidnight;
    QWidget* m_days;
    QList<QToolButton*> m_dayButtons;
    QWidget* m_once;
    QDateTimeEdit* m_starts;
    QDateTimeEdit* m_ends;
    QCheckBox* m_enabled;
    QLabel* m_summary;
    QPushButton* m_save;
};

} // namespace tmk
