#include "plugs/content/SearchRequestRisk.h"

#include <gtest/gtest.h>

using tmk::Risk;

TEST(SearchRequestRisk, MethodAndRouteGiveTheRisk)
{
    const struct {
        const char* method;
        const char* path;
        Risk risk;
    } rows[] = {
        // The everyday calls.
        {"POST", "/_search", Risk::Read},
        {"POST", "/logs/_msearch", Risk::Read},
        {"POST", "/logs/_delete_by_query", Risk::Destructive},
        {"DELETE", "/logs", Risk::Destructive},
        {"POST", "/logs/_update_by_query", Risk::Write},
        {"POST", "/_aliases", Risk::Write},
        {"POST", "/logs/_close", Risk::Destructive},
        {"PUT", "/logs/_shrink/small", Risk::Destructive},
        {"PATCH", "/x", Risk::Write},
        {"HEAD", "/logs", Risk::Read},
        {"get", "/_cluster/health", Risk::Read},
        {"post", "/logs/_rollover", Risk::Destructive},
        {"PATCH", "/logs/_delete_by_query", Risk::Destructive},
        // Changes dressed as searches.
        {"POST", "/orders/_doc/1?x=_search", Risk::Write},
        {"POST", "/logs/_close?_count", Risk::Destructive},
        {"POST", "/_bulk?_search", Risk::Write},
        {"POST", "/cars_pitstop/_doc", Risk::Write},
        {"POST", "/my_sql_logs/_doc", Risk::Write},
        {"POST", "/logs/_search/../_delete_by_query", Risk::Destructive},
        {"POST", "/orders/%5Fdoc/1?_search", Risk::Write},
        {"POST", "/logs/_search?q=x&_delete_by_query", Risk::Destructive},
        {"POST", "/logs/_close/_search", Risk::Destructive},
        {"POST", "/orders/_doc/_search", Risk::Write},
        {"POST", "/x/../_search", Risk::Write},
        {"POST", "/x/./_search", Risk::Write},
        {"POST", "/x/%2E%2E/_search", Risk::Write},
        {"POST", "/orders%2F_doc/_search", Risk::Write},
        {"POST", "/logs/_eql/_doc", Risk::Write},
        // Real searches.
        {"POST", "/_all/_search", Risk::Read},
        {"POST", "/_search/scroll", Risk::Read},
        {"POST", "/_sql/translate", Risk::Read},
        {"POST", "/logs/_eql/search", Risk::Read},
        {"POST", "/logs/_validate/query", Risk::Read},
        {"POST", "/logs/_explain/1", Risk::Read},
        {"POST", "/logs/_SEARCH?size=0", Risk::Read},
        {"POST", "/logs/_pit?keep_alive=1m", Risk::Read},
    };
    for (const auto& row : rows)
        EXPECT_EQ(tmk::searchRequestRisk(QString::fromLatin1(row.method), QString::fromLatin1(row.path)), row.risk)
            << row.method << " " << row.path;
}
