// The JSON form of a preview, as the phone reads it.
#include "platform/Json.h"
#include "safety/ApprovalPreview.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using tmk::ApprovalPreview;

namespace {

// Text that doesn't parse also comes back as an empty object, so a typo in a row would look like a
// missing key and not like a parse error.
QJsonObject object(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

TEST(ApprovalPreview, JsonCarriesEveryKeyAndOptionalOnesOnlyWhenPresent)
{
    const ApprovalPreview full{"Updates 2 rows", 2, {"id", "name"}, {{"1", "a"}, {"2", "b"}}, "old", "new", "a note"};
    // QJsonObject keeps its keys sorted, which lets the whole text be compared: affectedCount
    // leads although summary is the first member.
    EXPECT_EQ(*tmk::json::writeCompact(full.toJson()),
              R"({"affectedCount":2,"after":"new","before":"old","columns":["id","name"],"note":"a note","rows":[["1","a"],["2","b"]],"summary":"Updates 2 rows"})");
    EXPECT_EQ(ApprovalPreview::fromJson(full.toJson()).value(), full);

    // Empty columns and rows are still written, while the four unset optional values leave no key
    // at all.
    const ApprovalPreview bare{"Nothing to show", {}, {}, {}, {}, {}, {}};
    EXPECT_EQ(*tmk::json::writeCompact(bare.toJson()), R"({"columns":[],"rows":[],"summary":"Nothing to show"})");
    // The unknown key extra is skipped and doesn't fail the parse.
    EXPECT_EQ(ApprovalPreview::fromJson(object(R"({"summary":"s","columns":[],"rows":[],"extra":5})")).value(),
              (ApprovalPreview{"s", {}, {}, {}, {}, {}, {}}));
}

TEST(ApprovalPreview, MissingOrMistypedKeysFail)
{
    // The first three texts each lack one required key; the others hold a wrong type. A count of
    // 1.5 is refused, not rounded, and a null before isn't taken for an absent one.
    for (const char* bad : {R"({"columns":[],"rows":[]})", R"({"summary":"s","rows":[]})", R"({"summary":"s","columns":[]})",
                            R"({"summary":1,"columns":[],"rows":[]})", R"({"summary":"s","columns":[1],"rows":[]})",
                            R"({"summary":"s","columns":[],"rows":["a"]})", R"({"summary":"s","columns":[],"rows":[[2]]})",
                            R"({"summary":"s","columns":[],"rows":[],"affectedCount":1.5})",
                            R"({"summary":"s","columns":[],"rows":[],"note":3})",
                            R"({"summary":"s","columns":[],"rows":[],"before":null})"}) {
        EXPECT_FALSE(ApprovalPreview::fromJson(object(bad)).ok()) << bad;
    }
}

} // namespace
