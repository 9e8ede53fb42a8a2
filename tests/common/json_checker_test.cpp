// The JSON checker, case by case: each check on the values it takes and the
// ones it refuses, with the exact message a refused value gives, since the
// plans' and scenarios' messages are what an operator reads.
#include "common/json_checker.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

using kovra::JsonChecker;

namespace {

// Parses with Qt directly, not through JsonChecker::parse, so the duplicate key and nesting checks
// play no part in the table's cases. A text that is not valid JSON, or whose top level is not an
// object, comes back as an empty object: a typo in a case's document then looks like absent keys,
// not like a parse failure.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// One check on the object of `doc`; it returns what it stored as text.
using Check = std::function<bool(JsonChecker &, const QJsonObject &, QString *stored)>;

// One row of the table below. Which of the last two fields counts depends on stored: when it is
// set the value must be taken and error is not read; when it is nullptr the value must be refused
// with exactly the text in error.
struct Case {
    const char *name;
    const char *doc;
    Check check;
    // An empty text means the value is accepted but there is nothing to compare, as for a check
    // that only looks at keys.
    const char *stored; // what an accepted value stored; nullptr: refused
    const char *error;  // the message of a refused value
};

// GoogleTest finds this operator through Case's namespace and prints the parameter with it.
// Without it a failing case would be shown as the raw bytes of the struct, so it has to stay in
// the same namespace as Case.
std::ostream &operator<<(std::ostream &os, const Case &c)
{
    return os << c.name;
}

// Makes a check that looks the value up itself and hands it over with the key as its whole path,
// so messages begin "p: n:". The lambda outlives this call and therefore captures by copy, but of
// key it copies just the pointer: pass a string literal.
Check integerOf(const char *key, qint64 min, qint64 max,
                JsonChecker::Range range = JsonChecker::Range::Decimal)
{
    return [=](JsonChecker &ck, const QJsonObject &o, QString *out) {
        // A start value outside the ranges used in the table: a check that returned true without
        // storing would leave -99 and fail the comparison.
        qint64 n = -99;
        const bool ok = ck.integer(o.value(key), QString::fromLatin1(key), min, max, &n, range);
        *out = QString::number(n);
        return ok;
    };
}

// Unlike integerOf, this passes the object and the key, under the parent path "top", so messages
// name "top.t". This form treats the key as optional: when it is absent the check passes and d is
// left alone, which is why AbsentOptionalKeyKeepsTheValue expects "-99".
Check numberOf(const char *key, double min, double max)
{
    return [=](JsonChecker &ck, const QJsonObject &o, QString *out) {
        double d = -99;
        const bool ok = ck.number(o, QStringLiteral("top"), key, min, max, &d);
        *out = QString::number(d);
        return ok;
    };
}

// Each name becomes part of a test's name, so it must be unique in the table and made of letters,
// digits and underscores. The "p: " that starts the messages is the source name the test gives the
// checker.
const Case kCases[] = {
    // types, and how a value is shown
    {"BoolTaken", R"({"on": true})",
     [](JsonChecker &ck, const QJsonObject &o, QString *out) {
         // Starts as the opposite of the value in the document, so "true" can come only from the
         // check having stored it.
         bool b = false;
         const bool ok = ck.boolean(o, QString(), "on", &b);
         *out = b ? "true" : "false";
         return ok;
     },
     "true", nullptr},
    {"BoolRefusesANumber", R"({"on": 1})",
     [](JsonChecker &ck, const QJsonObject &o, QString *) {
         bool b;
         // The parent path and the key are joined with a dot in the message; the case above passes
         // an empty parent, for a key at the top level.
         return ck.boolean(o, QStringLiteral("dio"), "on", &b);
     },
     nullptr, "p: dio.on: expected true or false, got 1"},
    {"TextRefusesNull", R"({"name": null})",
     [](JsonChecker &ck, const QJsonObject &o, QString *) {
         QString t;
         return ck.text(o.value("name"), "name", &t);
     },
     nullptr, "p: name: expected a text, got null"},
    {"ObjectRefusesAnArray", R"({"a": [1]})",
     [](JsonChecker &ck, const QJsonObject &o, QString *) {
         QJsonObject x;
         return ck.object(o.value("a"), "a", &x);
     },
     nullptr, "p: a: expected an object, got an array"},
    {"ArrayRefusesAString", R"({"a": "x"})",
     [](JsonChecker &ck, const QJsonObject &o, QString *) {
         QJsonArray x;
         return ck.array(o.value("a"), "a", &x);
     },
     nullptr, "p: a: expected an array, got \"x\""},
    {"AnAbsentValueIsNothing", R"({})",
     [](JsonChecker &ck, const QJsonObject &o, QString *) {
         double d;
         // Looking up an absent key gives Qt's undefined value, which is shown as "nothing", while
         // a JSON null is shown as "null". Given the value alone, the check refuses it; given the
         // object and the key, as in the next case, it lets the key be absent.
         return ck.number(o.value("level"), "level", 0, 1, &d);
     },
     nullptr, "p: level: expected a number from 0 to 1, got nothing"},
    {"AbsentOptionalKeyKeepsTheValue", R"({})", numberOf("level", 0, 1), "-99", nullptr},
    // missing and unknown keys
    {"MissingKey", R"({})",
     [](JsonChecker &ck, const QJsonObject &o, QString *) {
         return ck.require(o, "steps[2]", "region");
     },
     nullptr, "p: steps[2].region: missing"},
    {"MissingKeyWithItsHint", R"({})",
     [](JsonChecker &ck, const QJsonObject &o, QString *) {
         return ck.require(o, QString(), "value", "the count word to send");
     },
     nullptr, "p: value: missing (the count word to send)"},
    {"UnknownKeyNamesTheAllowedOnes", R"({"low": 1, "hihg": 2})",
     [](JsonChecker &ck, const QJsonObject &o, QString *) {
         return ck.keys(o, "mean", {"low", "high"});
     },
     nullptr, "p: mean.hihg: unknown key (expected one of: low, high)"},
    {"KnownKeysPass", R"({"low": 1, "high": 2})",
     [](JsonChecker &ck, const QJsonObject &o, QString *) {
         // keys stores no value, so the row's expected text is empty and the test looks just at
         // the result and the error.
         return ck.keys(o, "mean", {"low", "high"});
     },
     "", nullptr},
    {"MissingChoiceListsTheNames", R"({})",
     [](JsonChecker &ck, const QJsonObject &o, QString *) {
         int i;
         // A choice is not optional the way a number looked up by key is: without the key it is
         // refused, and the message lists the names.
         return ck.choice(o, QString(), "port", {"RS485-1", "RS232-2"}, &i);
     },
     nullptr, "p: port: missing (one of: RS485-1, RS232-2)"},
    {"UnknownChoiceSaysItsKind", R"({"step": "loopbak"})",
     [](JsonChecker &ck, const QJsonObject &o, QString *) {
         int i;
         // The last argument is the word the message puts after "unknown"; here it happens to
         // equal the key.
         return ck.choice(o, QString(), "step", {"can", "loopback"}, &i, "step");
     },
     nullptr, "p: step: unknown step \"loopbak\" (expected one of: can, loopback)"},
    {"ChoiceGivesTheIndex", R"({"to": "CAN2"})",
     [](JsonChecker &ck, const QJsonObject &o, QString *out) {
         int i = -1;
         // The result is the position in the list of names, counted from 0: "CAN2" is the second
         // of two, so 1 is stored.
         const bool ok = ck.choice(o, QString(), "to", {"CAN1", "CAN2"}, &i);
         *out = QString::number(i);
         return ok;
     },
     "1", nullptr},
    // ranges: both ends are inside
    {"NumberAtTheLowEnd", R"({"t": 0.1})", numberOf("t", 0.1, 600), "0.1", nullptr},
    {"NumberAtTheHighEnd", R"({"t": 600})", numberOf("t", 0.1, 600), "600", nullptr},
    {"NumberAboveTheRange", R"({"t": 600.5})", numberOf("t", 0.1, 600), nullptr,
     "p: top.t: expected a number from 0.1 to 600, got 600.5"},
    {"NumberRefusesAString", R"({"t": "5"})", numberOf("t", 0, 10), nullptr,
     "p: top.t: expected a number from 0 to 10, got \"5\""},
    {"IntegerAtBothEnds", R"({"n": 8})", integerOf("n", 1, 8), "8", nullptr},
    {"IntegerBelowTheRange", R"({"n": 0})", integerOf("n", 1, 8), nullptr,
     "p: n: expected an integer from 1 to 8, got 0"},
    {"IntegerRefusesAFraction", R"({"n": 2.5})", integerOf("n", 1, 8), nullptr,
     "p: n: expected an integer from 1 to 8, got 2.5"},
    {"IntegerRefusesAWord", R"({"n": "many"})", integerOf("n", 1, 1 << 20), nullptr,
     "p: n: expected an integer from 1 to 1048576, got \"many\""},
    {"IntegerRefusesTrue", R"({"n": true})", integerOf("n", 0, 1), nullptr,
     "p: n: expected an integer from 0 to 1, got true"},
    // integers as strings: decimal, or hex after "0x"
    {"HexString", R"({"n": "0x1F"})", integerOf("n", 0, 0xFFFF), "31", nullptr},
    {"HexStringUpperCaseX", R"({"n": "0X00E1"})", integerOf("n", 0, 0xFFFF), "225", nullptr},
    {"LeadingZeroIsNotOctal", R"({"n": "0100"})", integerOf("n", 0, 0xFFFF), "100", nullptr},
    {"DecimalStringWithSpaces", R"({"n": " 42 "})", integerOf("n", 0, 100), "42", nullptr},
    {"HexAboveTheRangeShowsItInHex", R"({"n": "0x10000"})",
     integerOf("n", 0, 0xFFFF, JsonChecker::Range::AlsoHex), nullptr,
     "p: n: expected an integer from 0 to 65535 (0xffff), got \"0x10000\""},
    {"NoSignInAString", R"({"n": "+5"})", integerOf("n", 0, 10), nullptr,
     "p: n: expected an integer from 0 to 10, got \"+5\""},
    {"NoSignAfter0x", R"({"n": "0x+5"})", integerOf("n", 0, 10), nullptr,
     "p: n: expected an integer from 0 to 10, got \"0x+5\""},
    {"NoNegativeString", R"({"n": "-1"})", integerOf("n", -5, 10), nullptr,
     "p: n: expected an integer from -5 to 10, got \"-1\""},
    {"NegativeNumberInItsRange", R"({"n": -1})", integerOf("n", -5, 10), "-1", nullptr},
    {"BareHexPrefix", R"({"n": "0x"})", integerOf("n", 0, 10), nullptr,
     "p: n: expected an integer from 0 to 10, got \"0x\""},
    {"HexWordThroughWord", R"({"status": "0x0BAD"})",
     [](JsonChecker &ck, const QJsonObject &o, QString *out) {
         uint16_t w = 0;
         const bool ok = ck.word(o, "boards.AO-2", "status", &w);
         *out = QString::number(w, 16);
         return ok;
     },
     "bad", nullptr},
    {"WordAboveTheRange", R"({"status": 70000})",
     [](JsonChecker &ck, const QJsonObject &o, QString *) {
         uint16_t w;
         return ck.word(o, "boards.AI-24", "status", &w);
     },
     nullptr, "p: boards.AI-24.status: expected an integer from 0 to 65535 (0xffff), got 70000"},
    // one value or one per item, and the item's path
    {"EachOneValueForAll", R"({"level": 2})",
     [](JsonChecker &ck, const QJsonObject &o, QString *out) {
         double v[3] = {};
         // With a single value the callback runs once for each index from 0 to 2 with that same
         // value, so all three places of v become 2. The zeros v starts with would show an index
         // that was passed over.
         const bool ok = ck.each(o.value("level"), "level", 3,
                                 [&](const QJsonValue &x, const QString &p, int i) {
                                     return ck.number(x, p, 0, 10, &v[i]);
                                 });
         *out = QStringLiteral("%1 %2 %3").arg(v[0]).arg(v[1]).arg(v[2]);
         return ok;
     },
     "2 2 2", nullptr},
    {"EachArrayOfTheWrongLength", R"({"level": [1, 2]})",
     [](JsonChecker &ck, const QJsonObject &o, QString *) {
         // The callback accepts everything, so the refusal can come only from each itself, which
         // compares the array's 2 items with the 4 asked for.
         return ck.each(o.value("level"), "ai24.level", 4,
                        [](const QJsonValue &, const QString &, int) { return true; });
     },
     nullptr, "p: ai24.level: expected one value or an array of 4 values, got 2"},
    {"EachNamesTheBadItem", R"({"level": [1, 20, 3]})",
     [](JsonChecker &ck, const QJsonObject &o, QString *) {
         double d;
         return ck.each(o.value("level"), "ai12.level", 3,
                        [&](const QJsonValue &x, const QString &p, int) {
                            // The path handed to the callback already carries the item's index.
                            // Passing p on, rather than the outer path, is what makes the message
                            // name "ai12.level[1]" for the 20.
                            return ck.number(x, p, 0, 10, &d);
                        });
     },
     nullptr, "p: ai12.level[1]: expected a number from 0 to 10, got 20"},
    // a later check that passes does not clear the error
    {"APassingCheckKeepsTheError", R"({"a": 1, "b": true})",
     [](JsonChecker &ck, const QJsonObject &o, QString *) {
         bool b;
         const bool first = ck.boolean(o, QString(), "a", &b);
         ck.boolean(o, QString(), "b", &b);
         // The first result decides the case; the second is dropped. The error is compared after
         // both calls, so it must still be the one about "a".
         return first;
     },
     nullptr, "p: a: expected true or false, got 1"},
};

// Empty, as it exists to give the test below its Case through GetParam.
class JsonCheckerCases : public ::testing::TestWithParam<Case>
{
};

// Runs one row: a fresh checker writes into error, the row's check writes what it took into
// stored, and the two are compared with the row. The checker is given a pointer to error, so error
// is declared before it and outlives it.
TEST_P(JsonCheckerCases, TakeOrRefuseWithTheExactMessage)
{
    const Case &c = GetParam();
    QString error, stored;
    JsonChecker ck(QStringLiteral("p"), &error);
    const bool ok = c.check(ck, json(c.doc), &stored);
    if (c.stored) {
        EXPECT_TRUE(ok) << error.toStdString();
        // An empty expected text skips the comparison, so such a row does not prove that nothing
        // was written to stored.
        if (*c.stored) {
            EXPECT_EQ(stored.toStdString(), c.stored);
        }
        // A value that is taken must leave no message behind, even though the check returned true.
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    } else {
        EXPECT_FALSE(ok);
        // The whole message is compared, so any change of wording in the checker has to be made in
        // the table too.
        EXPECT_EQ(error.toStdString(), c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(Checks, JsonCheckerCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             // Names each test after its row instead of its index, so a failure
                             // reads as BoolTaken and the tests can be filtered by that name.
                             return std::string(info.param.name);
                         });

TEST(JsonChecker, KeyPaths)
{
    // An empty parent adds no dot, which keeps top level keys free of a leading one.
    EXPECT_EQ(JsonChecker::member(QString(), "seed").toStdString(), "seed");
    EXPECT_EQ(JsonChecker::member("faults[0]", "settings").toStdString(), "faults[0].settings");
    EXPECT_EQ(JsonChecker::item("steps", 12).toStdString(), "steps[12]");
    // The helpers nest: item gives "steps[4]", and member then adds ".mean" to it.
    EXPECT_EQ(JsonChecker::member(JsonChecker::item("steps", 4), "mean").toStdString(),
              "steps[4].mean");
}

TEST(JsonChecker, QuotedKeysForTheScenarios)
{
    QString error;
    // With the Quoted style the joined path stands in quotes after the word "key"; the default
    // style used elsewhere writes the bare path.
    JsonChecker ck(QStringLiteral("scenario bad.json"), &error, JsonChecker::KeyStyle::Quoted);
    bool b;
    EXPECT_FALSE(ck.boolean(json(R"({"bus": 1})"), "faults[0].settings.can", "bus", &b));
    EXPECT_EQ(error.toStdString(),
              "scenario bad.json: key \"faults[0].settings.can.bus\": expected true or false, "
              "got 1");
}

TEST(JsonChecker, ParseNamesTheLineOrWantsOneObject)
{
    struct {
        const char *text;
        const char *error;
    } cases[] = {
        {"{\"name\": \"p\",\n \"steps\": [}", "plan f.json: not valid JSON at line 2 (offset "},
        {"[1, 2]", "plan f.json: (top level): expected one JSON object"},
        {"", "plan f.json: not valid JSON at line 1 (offset 0)"},
        // Qt keeps the last of two values under one key: a wide limit after a
        // narrow one, a second list of steps, would replace the first unseen.
        {"{\"name\": \"p\",\n \"name\": \"q\"}",
         "plan f.json: name: duplicate key (given again at line 2)"},
        {R"({"steps": [{"step": "analog"}, {"step": "analog", "mean": {"low": 1, "high": 2,
            "low": -5}}]})",
         "plan f.json: steps[1].mean.low: duplicate key (given again at line 2)"},
        {R"({"steps": [{"a": [1, {"b": 1}], "c": [[], {"d": 0, "d": 1}]}]})",
         "plan f.json: steps[0].c[1].d: duplicate key (given again at line 1)"},
        {R"({"step": "ao", "st\u0065p": "dio"})",
         "plan f.json: step: duplicate key (given again at line 1)"},
        {R"({"a\"b": 1, "x": "a\"b", "a\"b": 2})",
         "plan f.json: a\"b: duplicate key (given again at line 1)"},
    };
    for (const auto &c : cases) {
        QString error;
        JsonChecker ck(QStringLiteral("plan f.json"), &error);
        QJsonObject obj;
        EXPECT_FALSE(ck.parse(QByteArray(c.text), &obj)) << c.text;
        // Only the start is compared, up to the length of the expected text. That lets the first
        // row stop after "(offset " and leave the number the parser reports open.
        EXPECT_EQ(error.left(int(strlen(c.error))).toStdString(), c.error) << c.text;
    }
    QString error;
    JsonChecker ck(QStringLiteral("plan f.json"), &error);
    QJsonObject obj;
    // An ASSERT, since the lines after it read obj, which holds nothing useful when parse fails.
    ASSERT_TRUE(ck.parse(R"({"seed": "0x0A"})", &obj)) << error.toStdString();
    // parse leaves the value a string; turning "0x0A" into a number is the work of the integer
    // check.
    EXPECT_EQ(obj.value("seed").toString().toStdString(), "0x0A");
    // One key in different objects, or a key's name as a value, is no duplicate.
    ASSERT_TRUE(ck.parse(R"({"steps": [{"step": "a", "x": {"step": 1}}, {"step": "step"}],
                             "x": {"steps": []}, "y": "x"})",
                         &obj))
        << error.toStdString();
    EXPECT_EQ(obj.value("steps").toArray().size(), 2);
}

// Nesting past the limit is refused before the parser sees it, whatever the
// document's size: 120 KB of brackets once kept a key path per level and ran
// out of memory. At the limit a document is read as before.
TEST(JsonChecker, NestingDeeperThanTheLimitIsRefused)
{
    // The expected messages below spell out 64 levels and offsets derived from it, so a new
    // kMaxDepth means changing those texts as well.
    const int limit = int(JsonChecker::kMaxDepth);
    // Builds a document exactly depth levels deep. The outer object is the first level, so the
    // loops start at 1 and add depth - 1 pairs: depth 3 with brackets gives {"x": [[0]]}.
    const auto nested = [](const char *open, const char *close, int depth) {
        QByteArray text = "{\"x\": ";
        for (int i = 1; i < depth; ++i)
            text += open;
        text += "0";
        for (int i = 1; i < depth; ++i)
            text += close;
        return text + "}";
    };
    struct {
        QByteArray text;
        const char *error; // nullptr: taken
    } cases[] = {
        {nested("[", "]", limit), nullptr},
        {nested("{\"a\": ", "}", limit), nullptr},
        {nested("[", "]", limit + 1), "plan f.json: nested deeper than 64 levels at line 1"},
        {nested("{\"a\": ", "}", limit + 1), "plan f.json: nested deeper than 64 levels"},
        {QByteArray(120 * 1024, '['), "plan f.json: nested deeper than 64 levels at line 1 "
                                      "(offset 64)"},
        {"{\"a\":\n" + QByteArray(400 * 1024, '{'), "plan f.json: nested deeper than 64 levels "
                                                    "at line 2 (offset 69)"},
        // Brackets inside a string nest nothing.
        {"{\"x\": \"" + QByteArray(1000, '[') + "\"}", nullptr},
    };
    for (const auto &c : cases) {
        QString error;
        JsonChecker ck(QStringLiteral("plan f.json"), &error);
        QJsonObject obj;
        const bool ok = ck.parse(c.text, &obj);
        EXPECT_EQ(ok, c.error == nullptr)
            << c.text.left(80).constData() << ": " << error.toStdString();
        if (c.error) {
            EXPECT_EQ(error.left(int(strlen(c.error))).toStdString(), c.error);
        }
    }
}

// A NUL byte inside a key is part of it: two keys that differ after it are two
// keys, not one given twice.
TEST(JsonChecker, KeysDifferingAfterANulByteAreTwoKeys)
{
    // The length must be given, because without it QByteArray would stop at the first NUL. It
    // counts the bytes of the text, 20 in both, and has to follow any edit. The letter after \0
    // matters too: a digit from 0 to 7 there would be read as part of the octal escape.
    const QByteArray two("{\"a\0b\": 1, \"a\0c\": 2}", 20);
    const QByteArray same("{\"a\0b\": 1, \"a\0b\": 2}", 20);
    QString error;
    JsonChecker ck(QStringLiteral("plan f.json"), &error);
    QJsonObject obj;
    // The result is left unchecked on purpose of scope: this half rules out just the duplicate key
    // message, not some other refusal of a text with a raw NUL in it.
    ck.parse(two, &obj);
    EXPECT_EQ(error.indexOf(QLatin1String("duplicate key")), -1) << error.toStdString();
    // The checker keeps writing to this same string, so it is emptied to make the search below see
    // the second text's message alone.
    error.clear();
    EXPECT_FALSE(ck.parse(same, &obj));
    EXPECT_NE(error.indexOf(QLatin1String("duplicate key")), -1) << error.toStdString();
}

TEST(JsonChecker, ScenarioKeyGivenTwiceNamesTheFileAndTheKey)
{
    QString error;
    JsonChecker ck(QStringLiteral("scenario bad.json"), &error, JsonChecker::KeyStyle::Quoted);
    QJsonObject obj;
    EXPECT_FALSE(ck.parse(R"({"ai24": {"level": 1},
                              "ai24": {"level": 2}})",
                          &obj));
    EXPECT_EQ(error.toStdString(),
              "scenario bad.json: key \"ai24\": duplicate key (given again at line 2)");
}

TEST(JsonChecker, NamesOfATable)
{
    const char *const ports[] = {"RS485-1", "RS232-2"};
    // The array is passed by itself, with no count beside it, and the names come back in the
    // table's order.
    EXPECT_EQ(JsonChecker::names(ports).join(",").toStdString(), "RS485-1,RS232-2");
}

} // namespace
