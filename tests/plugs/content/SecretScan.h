#pragma once

// Where a secret could surface after real calls: captured log lines, tool results and errors,
// and every file the app wrote under its data folder. Each hit names the place, never the secret.
#include <QDirIterator>
#include <QFile>
#include <QStringList>

namespace tmk::test {

// The log categories a storage or search call passes through, "default" for uncategorised warnings.
inline const QStringList contentCallCategories{
    QStringLiteral("tmk.s3"),       QStringLiteral("tmk.search"),   QStringLiteral("tmk.hub"),
    QStringLiteral("tmk.pipeline"), QStringLiteral("tmk.undo"),     QStringLiteral("tmk.activity"),
    QStringLiteral("tmk.keychain"), QStringLiteral("tmk.tunnel"),   QStringLiteral("default"),
};

struct SecretScan {
    QList<QByteArray> secrets; // each in every form it could take (raw, base64, hex, a header value)

    // "<where> #<n>" for each text holding any of the secrets.
    QStringList hits(const QString& where, const QStringList& texts) const
    {
        QStringList found;
        for (qsizetype i = 0; i < texts.size(); ++i)
            if (holds(texts[i].toUtf8()))
                found << QStringLiteral("%1 #%2").arg(where).arg(i);
        return found;
    }
    // Every regular file under `folder` that holds any of the secrets.
    QStringList fileHits(const QString& folder) const
    {
        QStringList found;
        for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) && holds(file.readAll()))
                found << file.fileName();
        }
        return found;
    }
    bool holds(const QByteArray& bytes) const
    {
        for (const QByteArray& secret : secrets)
            if (!secret.isEmpty() && bytes.contains(secret))
                return true;
        return false;
    }
};

} // namespace tmk::test
