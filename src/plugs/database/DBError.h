#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace tmk {

// The error of the SQL layer: a sentence for the AI app, given as it stands. `what()` is its UTF-8
// text, so the pipeline reports it unchanged.
class DBError : public std::exception {
public:
    enum class Kind {
        Unsupported, // a connection kind without SQL session
        Server,      // the database's or the session's own failure
    };

    static DBError unsupported(const QString& label) { return DBError(Kind::Unsupported, label + QStringLiteral(" is not a SQL database.")); }
    static DBError server(QString text) { return DBError(Kind::Server, std::move(text)); }
    // The connection was already down, so the statement never reached the server.
    static DBError notSent(QString text)
    {
        DBError error(Kind::Server, std::move(text));
        error.m_notSent = true;
        return error;
    }

    Kind kind() const { return m_kind; }
    const QString& text() const { return m_text; }
    bool notSent() const { return m_notSent; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    DBError(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)), m_utf8(m_text.toUtf8()) {}

    Kind m_kind;
    QString m_text;
    QByteArray m_utf8;
    bool m_notSent = false;
};

} // namespace tmk
