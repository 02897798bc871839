#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <exception>

// The texts and small rules of the tool-call pipeline (Hub::runPlugTool and what it calls).
namespace tmk::pipeline {

inline const QString pausedText =
    QStringLiteral("Tandemark is paused by the user. Nothing was run. Ask the user to resume Tandemark.");
inline const QString approvalNote = QStringLiteral("Added from an approval");
// The reason a waiting call is denied with when its app cancelled it or went away.
inline const QString stoppedWaitingText = QStringLiteral("The AI app stopped waiting.");

QString blockedText(const QString& displayName);
QString plugOffText(const QString& plugId);
QString unknownToolText(const QString& name);
QString notApprovedText(const QString& reason);
QString noUndoMatchText(const QString& changeID);

// The first 8 characters of the event id in lower case: the id the AI app hands undo_change.
QString changeID(const QUuid& eventID);
// "\n(change id: <id>)", ending the reply of a call that kept an undo point.
QString changeIDLine(const QUuid& eventID);
// "\nThe undo point is kept only until Tandemark quits: <problem>", after the change id line
// while the undo store cannot write its files.
QString undoUntilQuitLine(const QString& problem);

// The arguments as compact JSON with sorted keys and "/" as it is; empty when they cannot be
// written (a number JSON cannot carry).
QString argumentsText(const QJsonObject& arguments);

// The sentence of something a plug threw: a ToolError's own text, else the error's message.
QString describe(std::exception_ptr error);

} // namespace tmk::pipeline
