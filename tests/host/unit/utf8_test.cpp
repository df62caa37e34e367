// UTF-8 checking, repair and trimming, shared by both programs.
#include "common/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tracelux::utf8 {
namespace {

TEST(Utf8, AcceptsWellFormedRejectsTheRest) {
    for (const char* ok : {"", "plain", "caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x8E\xB5", "\xEF\xBF\xBF"})
        EXPECT_TRUE(isValid(ok)) << ok;
    for (const char* bad :
         {"\xFF", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\x80", "\xE2\x82", "\x80"})
        EXPECT_FALSE(isValid(bad)) << bad;
}

TEST(Utf8, EachMaximalIllFormedPartBecomesOneReplacement) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9", "\u00E9"},
        {"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong lead: each byte
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate
        {"\xF0\x9F\x98", "\uFFFD"},              // cut four-byte form: one
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"a\x80"
         "b",
         "a\uFFFD"
         "b"},
        {"a\xFF"
         "b\xE2\x82",
         "a\uFFFD"
         "b\uFFFD"},
        {std::string("nul\0kept", 8), std::string("nul\0kept", 8)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(repair(c.in), c.out) << c.in;
        EXPECT_TRUE(isValid(repair(c.in)));
    }
}

TEST(Utf8, TrimRemovesTheChosenSpacesOnly) {
    using enum Space;
    const struct {
        std::string in;
        Space space;
        std::string out;
    } cases[] = {
        {"\n 6.1.0-18-amd64\n", WhiteSpace, "6.1.0-18-amd64"},
        {"\xE2\x80\x83x y\xC2\x85", WhiteSpace, "x y"},  // U+2003, U+0085
        {" \xFF ", WhiteSpace, "\xFF"},                  // an ill-formed byte is not space
        {"\t\n\r\n \v\f\xE2\x80\xA8", WhiteSpace, ""},
        {"\xE2\x80\x8B", WhiteSpace, "\xE2\x80\x8B"},      // U+200B is not white space
        {"\xC2\xA0SYSTEM\xE3\x80\x80", Blanks, "SYSTEM"},  // U+00A0, U+3000
        {" \tINPUT x\t ", Blanks, "INPUT x"},
        {"\nLIST\v", Blanks, "\nLIST\v"},  // line breaks are not blanks
        {"", Blanks, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trim(c.in, c.space), c.out) << c.in;
}

}  // namespace
}  // namespace tracelux::utf8
