#pragma once

#include "state/SavedState.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace tmk {

// "state.json" in the data folder: read once at start, rewritten whole and atomically (mode 0600
// from the start) after every change. A file that is there but cannot be read, or of which a part
// does not decode, is set aside as "state.json.unreadable-<yyyyMMddTHHmmssZ>" before anything can
// overwrite it; while that fails, nothing is saved over it. A damaged part costs only itself: the
// rest loads and is written back as soon as the file is aside.
class StateFile {
public:
    static inline const QString fileName = QStringLiteral("state.json");

    StateFile(QString folder, std::function<QDateTime()> clock);

    QString path() const;

    struct Loaded {
        std::optional<SavedState> state; // none: start from the initial values
        QString problem;                 // the notice for the user; empty when all went well
    };
    Loaded load();

    // False when nothing was written (held back, encoding or writing failed).
    bool save(const SavedState& state);
    // The record texts of the last save, for what is pushed from the same records.
    SavedStateEncoder& encoder() { return m_encoder; }

    // True while an unreadable file could not be set aside.
    bool savesHeldBack() const { return m_heldBack; }
    // The name the unreadable file was kept under, once it was set aside.
    QString keptPath() const { return m_keptPath; }
    // What the user is told about an unreadable file as things stand; empty when there was none.
    QString notice() const;

private:
    bool setAside();

    QString m_folder;
    std::function<QDateTime()> m_clock;
    bool m_heldBack = false;
    bool m_partly = false; // the file loaded without the parts that did not decode
    SavedStateEncoder m_encoder;
    QString m_keptPath;
};

} // namespace tmk
