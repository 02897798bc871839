/*
 * Copies the messages of chosen logging categories into a file-level list and passes every message
 * on to the handler installed before. A Qt message handler is a plain function, so its state is
 * shared and a mutex guards the lists. A second capture made during the first would take this
 * handler as its own predecessor and recurse.
 */
#include "LogCapture.h"

#include <QLoggingCategory>
#include <QMutex>

#include <cstring>

namespace tmk::test {

namespace {

QMutex mutex;
QList<QByteArray> capturedCategories;
QStringList captured;
QtMessageHandler previous = nullptr;

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker lock(&mutex);
        if (context.category && capturedCategories.contains(QByteArray(context.category)))
            captured << message;
    }
    if (previous)
        previous(type, context, message);
}

} // namespace

LogCapture::LogCapture(const char* category) : LogCapture(QStringList{QString::fromLatin1(category)}) {}

LogCapture::LogCapture(const QStringList& categories)
{
    QMutexLocker lock(&mutex);
    capturedCategories.clear();
    QStringList rules;
    for (const QString& category : categories) {
        capturedCategories << category.toLatin1();
        // A category named "a.b" gives the rule "a.b.debug=true", which turns on its debug lines.
        rules << QStringLiteral("%1.debug=true").arg(category);
    }
    captured.clear();
    QLoggingCategory::setFilterRules(rules.join(QLatin1Char('\n')));
    previous = qInstallMessageHandler(handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous);
    QMutexLocker lock(&mutex);
    capturedCategories.clear();
    previous = nullptr;
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&mutex);
    return captured;
}

} // namespace tmk::test
