/*
 * Compares a whole text with a wildcard pattern in two steps. The pattern is first read into
 * tokens, one for each wildcard, bracket list or plain character, and an unreadable pattern ends
 * the match there. The tokens are then walked along the text, with the last star remembered as the
 * place to go back to. Tokens are built anew on each call and nothing is kept.
 */
#include "core/LikeMatch.h"

#include <vector>

namespace core
{
namespace
{

// Both ends belong to the range; a single listed character is stored with from and to equal.
struct Range
{
    char16_t from;
    char16_t to;
};

struct Token
{
    enum class Kind
    {
        Literal,
        AnyOne,
        Digit,
        Star,
        Set,
    };
    Kind kind = Kind::Literal;
    char16_t literal = 0;
    bool negated = false;
    std::vector<Range> ranges;

    bool matches(char16_t c) const
    {
        switch (kind) {
        case Kind::Literal:
            return c == literal;
        case Kind::AnyOne:
            return true;
        case Kind::Digit:
            return c >= u'0' && c <= u'9';
        case Kind::Set: {
            bool inside = false;
            for (const Range &range : ranges) {
                if (c >= range.from && c <= range.to) {
                    inside = true;
                    break;
                }
            }
            // A list without ranges contains nothing, so "[]" fits no character and "[!]" fits any
            // one.
            return inside != negated;
        }
        // likeMatch deals with stars before it calls matches(), as a star may take no character or
        // many and cannot be answered for one.
        case Kind::Star:
            break;
        }
        return false;
    }
};

// False for a pattern that cannot be read (unclosed list, reversed range).
bool tokenize(QStringView pattern, std::vector<Token> &tokens)
{
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const char16_t c = pattern.at(i).unicode();
        Token token;
        if (c == u'*') {
            token.kind = Token::Kind::Star;
        } else if (c == u'?') {
            token.kind = Token::Kind::AnyOne;
        } else if (c == u'#') {
            token.kind = Token::Kind::Digit;
        } else if (c == u'[') {
            // The first "]" closes the list, so a list cannot hold one itself. Wildcards inside it
            // are plain characters: "[*]" fits only a "*".
            const qsizetype close = pattern.indexOf(u']', i + 1);
            if (close < 0) {
                return false;
            }
            QStringView list = pattern.mid(i + 1, close - i - 1);
            token.kind = Token::Kind::Set;
            if (list.startsWith(u'!')) {
                token.negated = true;
                list = list.mid(1);
            }
            for (qsizetype k = 0; k < list.size(); ++k) {
                const char16_t from = list.at(k).unicode();
                // A "-" makes a range only with a character on both sides: "a-c-e" is read as the
                // range a to c, then "-" and "e" by themselves. In "a-" the "-" is last and stands
                // for itself.
                if (k + 2 < list.size() && list.at(k + 1) == u'-') {
                    const char16_t to = list.at(k + 2).unicode();
                    if (to < from) {
                        return false;
                    }
                    token.ranges.push_back({from, to});
                    k += 2;
                } else {
                    token.ranges.push_back({from, from});
                }
            }
            // The loop's own step then moves past the "]".
            i = close;
        } else {
            token.literal = c;
        }
        tokens.push_back(std::move(token));
    }
    return true;
}

} // namespace

bool likeMatch(QStringView text, QStringView pattern)
{
    std::vector<Token> tokens;
    // Tokens read before the fault are not used. An empty pattern is readable, gives no tokens and
    // matches only an empty text.
    if (!tokenize(pattern, tokens)) {
        return false;
    }
    // Greedy match that returns to the last star on a mismatch: linear in practice, never more
    // than text length times pattern length.
    size_t t = 0;
    qsizetype s = 0;
    // The token count serves as "no star seen yet", since no token has that index.
    size_t starToken = tokens.size();
    qsizetype starText = 0;
    while (s < text.size()) {
        if (t < tokens.size() && tokens[t].kind == Token::Kind::Star) {
            starToken = t++;
            starText = s;
        } else if (t < tokens.size() && tokens[t].matches(text.at(s).unicode())) {
            ++t;
            ++s;
        } else if (starToken < tokens.size()) {
            // For "a*[0-9]" on "ab7" the star first takes nothing and "b" fails the list; the star
            // then takes "b", and "7" fits.
            t = starToken + 1;
            s = ++starText;
        } else {
            return false;
        }
    }
    // Stars left at the end stand for nothing, so "ab*" matches "ab". Any other token left over
    // means the text was too short.
    while (t < tokens.size() && tokens[t].kind == Token::Kind::Star) {
        ++t;
    }
    return t == tokens.size();
}

} // namespace core
