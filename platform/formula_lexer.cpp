// Formula tokens. Text is LMBCS: inside quotes a group's trailing bytes are
// part of its character, so they are stepped over whole and never end the
// text early.
#include <cstdlib>
#include <cstring>

#include "platform/formula_internal.h"
#include "platform/lmbcs.h"
#include "platform/status.h"

namespace formula {
namespace {

// Turns formula source into a flat list of tokens that carry their own copies of the text, so they
// do not depend on the source buffer. Tokenize refuses NULs and then hands the text to a Lexer,
// whose Run skips blanks, notes where a token starts and lets Next pick a reader from the first
// byte. The readers share one cursor, i_, and leave it just past what they took; Run derives token
// and fault lengths from it. A successful run ends the list with an End token, which the parser
// relies on to stop.
bool IsNameStart(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$' || c >= 0x80;
}

bool IsNameChar(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Folds a to upper case, ASCII letters only, and compares it with b as it stands, so b has to be
// given in upper case.
bool EqualsIgnoringCase(const char* a, size_t length, const char* b) {
    if (std::strlen(b) != length) return false;
    for (size_t i = 0; i < length; ++i) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

class Lexer {
public:
    Lexer(const char* text, size_t length) : p_(reinterpret_cast<const unsigned char*>(text)), n_(length) {}

    bool Run(std::vector<Token>* tokens, Fault* fault) {
        while (true) {
            while (i_ < n_ && (p_[i_] == ' ' || p_[i_] == '\t' || p_[i_] == '\r' || p_[i_] == '\n')) ++i_;
            Token t;
            t.offset = i_;
            if (i_ >= n_) {
                tokens->push_back(t);
                return true;
            }
            STATUS status = Next(&t);
            if (status != NOERROR) {
                fault->status = status;
                fault->offset = t.offset;
                // On failure the cursor marks how far the reader got, so an unclosed quote is
                // reported from its opening mark to the end of the text. The minimum of 1 keeps
                // the fault from being empty.
                fault->length = i_ > t.offset ? i_ - t.offset : 1;
                return false;
            }
            t.length = i_ - t.offset;
            tokens->push_back(std::move(t));
        }
    }

private:
    bool At(size_t k, char c) const { return i_ + k < n_ && p_[i_ + k] == static_cast<unsigned char>(c); }

    // Reads a comparison operator at the position, if one is there; the
    // two-character forms first.
    bool ReadCompare(CompareOp* op) {
        // Order matters, since the first match wins: with "<" ahead of "<=", the text "<=" would
        // split into Less and Equal.
        static const struct {
            const char* text;
            CompareOp op;
        } kOperators[] = {
            {"<=", CompareOp::LessEqual}, {">=", CompareOp::GreaterEqual}, {"<>", CompareOp::NotEqual},
            {"!=", CompareOp::NotEqual},  {"=", CompareOp::Equal},         {"<", CompareOp::Less},
            {">", CompareOp::Greater},
        };
        for (const auto& o : kOperators) {
            size_t length = std::strlen(o.text);
            if (n_ - i_ < length || std::memcmp(p_ + i_, o.text, length) != 0) continue;
            i_ += length;
            *op = o.op;
            return true;
        }
        return false;
    }

    // Starts on the opening mark; neither mark is stored. With escapes, a backslash is dropped and
    // the character after it is taken literally, so "a\"b" yields a"b and \n yields a plain n.
    // Braces pass false, which leaves backslashes in the text.
    STATUS QuotedText(Token* t, unsigned char close, bool escapes) {
        ++i_;
        while (i_ < n_ && p_[i_] != close) {
            if (escapes && p_[i_] == '\\' && i_ + 1 < n_) ++i_;
            size_t step = lmbcs::CharLength(p_ + i_, n_ - i_);
            t->text.append(reinterpret_cast<const char*>(p_ + i_), step);
            i_ += step;
        }
        if (i_ >= n_) return ERR_FORMULA_UNTERMINATED;
        ++i_;
        t->kind = Tok::Text;
        return NOERROR;
    }

    STATUS Number(Token* t) {
        size_t start = i_;
        while (i_ < n_ && IsDigit(p_[i_])) ++i_;
        if (At(0, '.')) {
            ++i_;
            while (i_ < n_ && IsDigit(p_[i_])) ++i_;
        }
        // The exponent is taken when a digit follows, after an optional sign: "2e5" is read whole
        // as 200000, while in "2e" or "2e+" the cursor stays on the e and the name check below
        // refuses the number.
        if (i_ < n_ && (p_[i_] == 'e' || p_[i_] == 'E')) {
            size_t k = i_ + 1;
            if (k < n_ && (p_[k] == '+' || p_[k] == '-')) ++k;
            if (k < n_ && IsDigit(p_[k])) {
                i_ = k;
                while (i_ < n_ && IsDigit(p_[i_])) ++i_;
            }
        }
        // A number runs straight into a name ("2abc"): not a formula.
        if (i_ < n_ && IsNameChar(p_[i_])) return ERR_FORMULA_SYNTAX;
        std::string digits(reinterpret_cast<const char*>(p_ + start), i_ - start);
        t->kind = Tok::Number;
        t->number = std::strtod(digits.c_str(), nullptr);
        return NOERROR;
    }

    // Needs i_ below n_ and t->offset equal to i_, both arranged by Run, because the first byte is
    // read unchecked and names are cut from t->offset.
    STATUS Next(Token* t) {
        unsigned char c = p_[i_];
        if (c == '"') return QuotedText(t, '"', true);
        if (c == '{') return QuotedText(t, '}', false);
        if (c == '[') {
            ++i_;
            size_t start = i_;
            while (i_ < n_ && p_[i_] != ']' && p_[i_] != '\n') i_ += lmbcs::CharLength(p_ + i_, n_ - i_);
            // A line break also stops the scan, so a forgotten ] is reported within its own line.
            if (i_ >= n_ || p_[i_] != ']') return ERR_FORMULA_UNTERMINATED;
            t->text.assign(reinterpret_cast<const char*>(p_ + start), i_ - start);
            ++i_;
            t->kind = Tok::Keyword;
            return NOERROR;
        }
        if (IsDigit(c) || (c == '.' && i_ + 1 < n_ && IsDigit(p_[i_ + 1]))) return Number(t);
        if (c == '@') {
            ++i_;
            if (i_ >= n_ || !IsNameStart(p_[i_])) return ERR_FORMULA_SYNTAX;
            while (i_ < n_ && IsNameChar(p_[i_])) ++i_;
            t->kind = Tok::AtName;
            t->text.assign(reinterpret_cast<const char*>(p_ + t->offset), i_ - t->offset);
            return NOERROR;
        }
        if (IsNameStart(c)) {
            while (i_ < n_ && IsNameChar(p_[i_])) ++i_;
            t->text.assign(reinterpret_cast<const char*>(p_ + t->offset), i_ - t->offset);
            // SELECT in any letter case is reserved here, so a field of that name cannot be
            // written as a bare name.
            t->kind = EqualsIgnoringCase(t->text.data(), t->text.size(), "SELECT") ? Tok::Select : Tok::Name;
            return NOERROR;
        }
        if (c == '*') {
            ++i_;
            t->kind = Tok::Star;
            // A comparison directly after the star joins it into one permuted token, so "a*=b" has
            // three tokens. With a blank between, as in "a* =b", the star stays a Star.
            if (ReadCompare(&t->compare)) {
                t->kind = Tok::Compare;
                t->permuted = true;
            }
            return NOERROR;
        }
        // Tried before the single characters so that "!=" becomes one comparison; a "!" followed
        // by anything else falls through to Not.
        if (ReadCompare(&t->compare)) {
            t->kind = Tok::Compare;
            return NOERROR;
        }
        ++i_;
        switch (c) {
        case '(': t->kind = Tok::LParen; return NOERROR;
        case ')': t->kind = Tok::RParen; return NOERROR;
        case ';': t->kind = Tok::Semicolon; return NOERROR;
        case ':': t->kind = Tok::Colon; return NOERROR;
        case '+': t->kind = Tok::Plus; return NOERROR;
        case '-': t->kind = Tok::Minus; return NOERROR;
        case '/': t->kind = Tok::Slash; return NOERROR;
        case '!': t->kind = Tok::Not; return NOERROR;
        case '&': t->kind = Tok::And; return NOERROR;
        case '|': t->kind = Tok::Or; return NOERROR;
        default:
            // A NUL, another control byte, or a character no formula uses
            // outside quotes; a multi-byte character is taken whole.
            i_ = t->offset + lmbcs::CharLength(p_ + t->offset, n_ - t->offset);
            if (c == 0) i_ = t->offset + 1;
            return ERR_FORMULA_SYNTAX;
        }
    }

    const unsigned char* p_;
    size_t n_;
    size_t i_ = 0;
};

}  // namespace

bool Tokenize(const char* text, size_t length, std::vector<Token>* tokens, Fault* fault) {
    // A NUL anywhere ends what a compiled formula can hold: refused, where it is.
    const void* nul = length ? std::memchr(text, 0, length) : nullptr;
    if (nul) {
        fault->status = ERR_FORMULA_SYNTAX;
        fault->offset = static_cast<size_t>(static_cast<const char*>(nul) - text);
        fault->length = 1;
        return false;
    }
    return Lexer(text, length).Run(tokens, fault);
}

}  // namespace formula
