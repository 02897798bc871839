#pragma once

#include "ui/settings/RuleEditorModel.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QWidget;

namespace tmk {

class Store;

// The sheet for one safety rule: a window-modal dialog over a working copy, opened with open();
// Save (the default button) stores it through upsertRule, Cancel (Escape) writes nothing.
// Main thread.
class RuleEditor : public QDialog {
    Q_OBJECT
public:
    RuleEditor(Store& store, SafetyRule rule, QWidget* parent = nullptr);

    const RuleEditorModel& model() const { return m_model; }

private:
    void redraw();
    void saveAndClose();

    QPointer<Store> m_store;
    RuleEditorModel m_model;
    QCheckBox* m_timed;
    QWidget* m_hours;
    QSpinBox* m_from;
    QSpinBox* m_to;
    QLabel* m_toolProblem;
    QPushButton* m_save;
};

} // namespace tmk
