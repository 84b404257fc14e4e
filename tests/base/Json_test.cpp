// The JSON of the twin's records: strings escaped and always valid UTF-8,
// and read back by the small reader, which refuses anything that is not JSON.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "base/Utf8.h"

namespace salvor {
namespace {

// Each expected text is also parsed back, but only its kind is compared there: a replaced byte
// cannot return as it was.
TEST(JsonWriter, StringsAreEscapedAndValidUtf8) {
    struct Case {
        const char* name;
        std::string text;
        std::string json;
    };
    // Texts with control bytes or a NUL get their length spelled out, since a std::string made
    // from a bare literal ends at the first NUL: "a\0b" with length 3 keeps all three bytes. A cut
    // sequence gives one replacement character for each of its bytes, so E2 82 becomes two, not
    // one.
    const Case CASES[] = {
        {"plain", "abc", "\"abc\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"controls", std::string("\x01\t\n\x1f\x7f", 5), "\"\\u0001\\u0009\\u000a\\u001f\\u007f\""},
        {"NUL", std::string("a\0b", 3), "\"a\\u0000b\""},
        {"UTF-8 kept", "\xd0\x9c\xf0\x9f\x98\x80", "\"\xd0\x9c\xf0\x9f\x98\x80\""},
        {"code-page byte replaced", "5\x80", "\"5\xef\xbf\xbd\""},
        {"cut sequence replaced", "\xe2\x82", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
    };
    for (const Case& c : CASES) {
        std::string out;
        appendJsonString(out, c.text);
        EXPECT_EQ(out, c.json) << c.name;
        std::optional<JsonValue> back = parseJson(out);
        ASSERT_TRUE(back) << c.name;
        EXPECT_EQ(back->kind, JsonValue::Kind::string) << c.name;
    }
}

TEST(JsonWriter, ObjectsHoldTheirFieldsInOrder) {
    JsonObject record;
    // 4294967295 does not fit a signed 32-bit integer. An empty optional still writes its key,
    // with null as the value.
    record.text("type", "entry").number("size", int64_t(4294967295)).number("count", std::optional<int64_t>());
    // INT64_MIN has no positive counterpart in 64 bits, so digits made by negating the number
    // first would overflow.
    record.number("low", INT64_MIN);
    record.flag("lost", true).null("longName").openArray("status").element("Err Num").element("Damaged").closeArray();
    // raw() puts in text that is JSON already, without quotes or escapes.
    record.openArray("none").closeArray().raw("object", "{\"a\":1}");
    EXPECT_EQ(record.finish(),
              "{\"type\":\"entry\",\"size\":4294967295,\"count\":null,\"low\":-9223372036854775808,\"lost\":true,\"longName\":null,"
              "\"status\":[\"Err Num\",\"Damaged\"],\"none\":[],\"object\":{\"a\":1}}");
    EXPECT_EQ(record.number("again", 1).finish(), "{\"again\":1}") << "a finished builder starts anew";
    EXPECT_EQ(JsonObject().finish(), "{}");
    const std::string longKey(60, 'k');
    // The writer does not look for repeated names: both fields are written, in the order given.
    EXPECT_EQ(JsonObject().number(longKey, 1).number(longKey, 2).finish(),
              "{\"" + longKey + "\":1,\"" + longKey + "\":2}");
}

// Fields gather before they reach the text: long ones, and keys, values and
// elements of every length around the gathering's size, keep their order.
TEST(JsonWriter, FieldsOfAnyLengthKeepTheirOrderInAnObjectAppendedToAText) {
    // With the quotes, 170 bytes of value become 1022 characters and 171 become 1028.
    for (size_t length : {size_t(0), size_t(1), size_t(150), size_t(169), size_t(170), size_t(171), size_t(600),
                          size_t(1100), size_t(5000)}) {
        const std::string value(length, '\x01');  // six bytes each as JSON
        const std::string plain(length, 'p');
        const std::string key(std::min<size_t>(length, 2000), 'k');
        std::string expected = "line before\n{\"a\":";
        appendJsonString(expected, value);
        expected += ",\"" + key + "\":";
        appendJsonString(expected, plain);
        // The raw field takes the plain letters unquoted, so the finished line is not valid JSON
        // and is compared as text alone.
        expected += ",\"n\":-12,\"r\":" + plain + ",\"list\":[";
        appendJsonString(expected, plain);
        expected += ",";
        appendJsonString(expected, value);
        expected += "],\"t\":true}\n";

        std::string line = "line before\n";
        JsonObject record(line);
        record.text("a", value).text(key, plain).number("n", -12).raw("r", plain);
        record.openArray("list").element(plain).element(value).closeArray().flag("t", true);
        // The text is compared only after closeLine(), because until then fields may still be
        // gathered in the builder.
        record.closeLine();
        EXPECT_EQ(line, expected) << length;
    }
}

// The units' own JSON is that of their UTF-8, whatever they hold.
TEST(JsonWriter, UnitsAreWrittenAsTheJsonOfTheirUtf8) {
    const std::u16string CASES[] = {
        u"",
        u"plain name.txt",
        u"quote \" and backslash \\",
        std::u16string(u"\u0001\u001f\u007f\t", 4),
        u"Stra\u00dfe \u041c\u043e\u0441\u043a\u0432\u0430 \u20ac",
        std::u16string{0xD83D, 0xDE00, u'x'},     // a pair
        std::u16string{0xD83D, u'x', 0xDE00},     // lone halves
        std::u16string{0xDBFF},                   // a high half at the end
        std::u16string{u'a', u'b', 0, 0xFFFF, u'c'},  // cut at the end mark
        std::u16string{0xFFFF, 0xFFFE, 0xFEFF},
        std::u16string(400, u'\u0002'),           // far past what gathers before the text
        std::u16string(300, u'\u00e9'),
    };
    for (const std::u16string& units : CASES) {
        // The expected JSON takes the long way, from units to UTF-8 to JSON; the written one comes
        // straight from the units.
        const std::string utf8 = utf16ToUtf8(units);
        std::string expected, written;
        appendJsonString(expected, utf8);
        appendJsonString(written, units);
        EXPECT_EQ(written, expected) << utf8;
        EXPECT_EQ(JsonObject().text("k", units).finish(), JsonObject().text("k", utf8).finish()) << utf8;
        // The reader refuses a lone surrogate escape, so a lone half must not be written as one.
        EXPECT_TRUE(parseJson(written)) << utf8;
    }
}

TEST(JsonReader, ReadsWhatTheWriterWrites) {
    std::optional<JsonValue> v =
        parseJson(" {\"a\": [1, -2, 3.5e1, true, false, null], \"s\": \"x\\u00e9\\ud83d\\ude00\\n\", \"o\": {}} ");
    ASSERT_TRUE(v);
    ASSERT_EQ(v->kind, JsonValue::Kind::object);
    const JsonValue* a = v->member("a");
    ASSERT_TRUE(a && a->kind == JsonValue::Kind::array);
    ASSERT_EQ(a->array.size(), 6u);
    EXPECT_EQ(a->array[0].integer, 1);
    EXPECT_EQ(a->array[1].integer, -2);
    // A number written with a fraction or an exponent leaves integer unset, even when its value is
    // whole: 3.5e1 is 35.
    EXPECT_FALSE(a->array[2].integer);
    EXPECT_DOUBLE_EQ(a->array[2].number, 35.0);
    EXPECT_TRUE(a->array[3].boolean);
    EXPECT_EQ(a->array[4].kind, JsonValue::Kind::boolean);
    EXPECT_TRUE(a->array[5].isNull());
    // The escaped pair D83D DE00 is joined into one character of four UTF-8 bytes.
    EXPECT_EQ(v->member("s")->string, "x\xc3\xa9\xf0\x9f\x98\x80\n");
    EXPECT_EQ(v->member("o")->kind, JsonValue::Kind::object);
    // An absent name gives a null pointer, so a caller has to check before reading through it.
    EXPECT_EQ(v->member("missing"), nullptr);
    EXPECT_EQ(parseJson("{\"k\":1,\"k\":2}")->member("k")->integer, 2) << "the last of a repeated name";
}

TEST(JsonReader, RefusesWhatIsNotJson) {
    const char* const CASES[] = {
        "",
        "{",
        "{\"a\":1,}",
        "[1 2]",
        "{\"a\" 1}",
        "{a:1}",
        "\"unterminated",
        "\"bad escape \\q\"",
        "\"lone \\ud83d surrogate\"",
        "\"\\udc00\"",
        "\"raw\ncontrol\"",
        "\"\x80\"",
        "01",
        "-",
        "1.",
        "1e",
        "tru",
        "nul",
        "{} {}",
        "{\"a\":1}x",
        "\"\\u12\"",
    };
    for (const char* text : CASES) EXPECT_FALSE(parseJson(text)) << text;
    // Both bracket texts are balanced, so depth alone decides: JSON_MAX_DEPTH nested arrays parse,
    // two more do not.
    std::string deep(JSON_MAX_DEPTH + 2, '[');
    deep += std::string(JSON_MAX_DEPTH + 2, ']');
    EXPECT_FALSE(parseJson(deep)) << "nesting past the limit";
    std::string allowed(JSON_MAX_DEPTH, '[');
    allowed += std::string(JSON_MAX_DEPTH, ']');
    EXPECT_TRUE(parseJson(allowed));
}

}  // namespace
}  // namespace salvor
