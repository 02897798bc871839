#pragma once

#include <QString>

#include <utility>

namespace tmk {

// The error a tool reports with a sentence for the AI app. A plain value; plugs may also throw it
// inside their own call, and the pipeline turns it into the reply's text.
class ToolError {
public:
    enum class Kind {
        Missing,  // a required argument is absent; carries the argument's name
        Invalid,  // an argument's value cannot be used
        NotFound, // what the call names does not exist
        Refused,  // the call is not allowed or cannot be done
        Failed,   // the work was tried and failed
    };

    static ToolError missing(QString name) { return ToolError(Kind::Missing, std::move(name)); }
    static ToolError invalid(QString sentence) { return ToolError(Kind::Invalid, std::move(sentence)); }
    static ToolError notFound(QString sentence) { return ToolError(Kind::NotFound, std::move(sentence)); }
    static ToolError refused(QString sentence) { return ToolError(Kind::Refused, std::move(sentence)); }
    static ToolError failed(QString sentence) { return ToolError(Kind::Failed, std::move(sentence)); }

    Kind kind() const { return m_kind; }
    // The carried text: the argument's name for Missing, else the whole sentence.
    const QString& text() const { return m_text; }
    // What the AI app reads.
    QString description() const;

    bool operator==(const ToolError&) const = default;

private:
    ToolError(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}

    Kind m_kind;
    QString m_text;
};

} // namespace tmk
