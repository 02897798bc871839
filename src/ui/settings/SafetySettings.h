#pragma once

#include "ui/settings/RuleEditor.h"
#include "ui/settings/SafetySettingsModel.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QVBoxLayout;

namespace tmk {

class Store;

// The "Safety Rules" settings page: the default action per environment and risk, the two
// password options for production and the rules, edited in the rule sheet. Writes through at
// once; a redraw from a store change sets the controls without writing. Main thread.
class SafetySettings : public QWidget {
    Q_OBJECT
public:
    explicit SafetySettings(Store& store, QWidget* parent = nullptr);

    RuleEditor* editor() const { return m_editor; }
    void openEditor(const SafetyRule& rule);

private:
    void redraw();
    void rebuildRules();

    QPointer<Store> m_store;
    SafetySettingsModel m_model;
    QPointer<RuleEditor> m_editor;
    QList<QComboBox*> m_cells; // row by row, risk by risk
    QCheckBox* m_authDestructive;
    QCheckBox* m_authWrites;
    QLabel* m_noRules;
    QWidget* m_ruleRows;
    QVBoxLayout* m_ruleLayout;
};

} // namespace tmk
