#pragma once

#include <QLoggingCategory>

// "tmk.sql": opens, closes and failures of the SQL layer. Never an SQL text, a cell or a secret.
Q_DECLARE_LOGGING_CATEGORY(lcSql)
