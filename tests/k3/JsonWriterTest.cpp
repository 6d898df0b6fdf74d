// JsonWriterTest.cpp - the report's JSON must parse whatever text the
// module or the user puts into it.
#include "JsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>

using k3host::JsonWriter;

TEST(JsonWriter, EscapesEveryStringItCannotWriteAsIs)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
        {"tab\there\nline\r", "\"tab\\there\\nline\\r\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"\x1f\x7f", "\"\\u001f\\u007f\""},
        {"caf\xc3\xa9 \xe2\x86\x92", "\"caf\xc3\xa9 \xe2\x86\x92\""}, // valid UTF-8 stays
        {"\xe9t\xe9", "\"\xc3\xa9t\xc3\xa9\""},                       // Latin-1 bytes become UTF-8
        {"\xc0\xaf", "\"\xc3\x80\xc2\xaf\""},                         // an overlong form is not UTF-8
    };
    for (const Case& c : cases)
        EXPECT_EQ(JsonWriter::quote(c.in), c.out) << c.in;
}

TEST(JsonWriter, PlacesCommasAndWritesNonFiniteNumbersAsNull)
{
    JsonWriter j;
    j.beginObject();
    j.key("a").value(int64_t(1));
    j.key("b").beginArray().value(1.5).value(std::nan("")).value(-INFINITY).null().endArray();
    j.key("c").beginObject().endObject();
    j.key("d").value(true);
    j.endObject();
    EXPECT_EQ(j.str(), "{\n  \"a\": 1,\n  \"b\": [\n    1.5,\n    null,\n    null,\n    null\n  ],\n"
                       "  \"c\": {},\n  \"d\": true\n}\n");
}
