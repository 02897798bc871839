#include "LogCapture.h"

#include <QLoggingCategory>
#include <QMutex>

#include <cstring>

namespace tmk::test {

namespace {

QMutex mutex;
QByteArray capturedCategory;
QStringList captured;
QtMessageHandler previous = nullptr;

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker lock(&mutex);
        if (context.category && capturedCategory == context.category)
            captured << message;
    }
    if (previous)
        previous(type, context, message);
}

} // namespace

LogCapture::LogCapture(const char* category)
{
    QMutexLocker lock(&mutex);
    capturedCategory = category;
    captured.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("%1.debug=true").arg(QLatin1String(category)));
    previous = qInstallMessageHandler(handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous);
    QMutexLocker lock(&mutex);
    capturedCategory.clear();
    previous = nullptr;
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&mutex);
    return captured;
}

} // namespace tmk::test
