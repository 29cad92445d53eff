// Formulas inside the stand-in: tokens, the syntax tree, values and the
// compiled layout. Not part of libnotes' interface.
#ifndef PLATFORM_FORMULA_INTERNAL_H
#define PLATFORM_FORMULA_INTERNAL_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/formula.h"
#include "platform/timedate.h"

namespace formula {

// Source texts of more bytes do not fit a compiled formula (header and
// padding included, it stays within 65,534 bytes).
const size_t kMaxSourceLength = 65516;
// Nesting (parentheses, @-function arguments, prefix operators) beyond this
// is refused, so that parsing, evaluating and freeing stay off deep stacks.
const int kMaxDepth = 64;
// A value whose typed form would pass this is refused while it is computed.
const size_t kMaxValueBytes = 65535;

// Where compiling failed.
struct Fault {
    STATUS status = NOERROR;
    size_t offset = 0;
    size_t length = 0;
};

enum class Tok {
    End,
    Number,
    Text,      // "..." or {...}; text holds the value
    Keyword,   // [Name]; text holds the name
    Name,      // a field name
    AtName,    // @Name; text holds the name with its @
    Select,
    LParen,
    RParen,
    Semicolon,
    Colon,
    Plus,
    Minus,
    Star,
    Slash,
    Not,
    And,
    Or,
    Compare,   // compare and permuted say which
};

enum class CompareOp { Equal, NotEqual, Less, Greater, LessEqual, GreaterEqual };

struct Token {
    Tok kind = Tok::End;
    size_t offset = 0;
    size_t length = 0;
    std::string text;
    double number = 0;
    CompareOp compare = CompareOp::Equal;
    bool permuted = false;
};

// Splits text into tokens (the last one Tok::End); false and the fault when
// the text holds something no formula can.
bool Tokenize(const char* text, size_t length, std::vector<Token>* tokens, Fault* fault);

enum class Kind { Text, Number, Time };

// A value: one or more entries of one kind.
struct Value {
    Kind kind = Kind::Text;
    std::vector<std::string> texts;
    std::vector<double> numbers;
    std::vector<TIMEDATE> times;

    size_t Count() const;
    static Value OfText(std::string text);
    static Value OfNumber(double number);
    static Value OfTime(TIMEDATE time);
};

enum class Function {
    All, True, False, Yes, No, If, Text, LowerCase, UpperCase, Contains, Now, Today, Date,
    IsDocBeingEdited, Command,
};

enum class Op {
    Negate, Identity, Not,                    // prefix
    List, Add, Subtract, Multiply, Divide,    // infix
    And, Or, Compare,
};

struct Node {
    enum Type { Literal, Field, Call, Prefix, Chain } type = Literal;
    Value literal;                            // Literal
    std::string name;                         // Field
    Function function = Function::All;        // Call
    // Call: the arguments; Prefix: the operand; Chain: the operands, joined
    // left to right by ops (one fewer).
    std::vector<std::unique_ptr<Node>> operands;
    struct Joint {
        Op op;
        CompareOp compare;
        bool permuted;
    };
    std::vector<Joint> ops;
};

struct Statement {
    bool select = false;
    std::unique_ptr<Node> expression;
};

struct Program {
    std::vector<Statement> statements;
};

// Parses formula text; NOERROR, or the compile status with its fault.
STATUS Parse(const char* text, size_t length, Program* program, Fault* fault);

// Evaluates against a note (NULLHANDLE: none). matches is the truth of the
// last SELECT that ran, true when none ran.
STATUS Evaluate(const Program& program, NOTEHANDLE note, Value* result, bool* matches);

// The typed form of a value, type word first; ERR_FORMULA_RESULT_TOO_BIG
// past kMaxValueBytes.
STATUS Encode(const Value& value, std::vector<unsigned char>* out);
// The value of an item value (type word first, length bytes); types without
// a formula value read as the empty text.
Value Decode(const unsigned char* data, size_t length);
// The bytes a value takes in its typed form, type word included.
size_t EncodedSize(const Value& value);

// The compiled layout: a NUL-free header (signature, source length and check
// as hexadecimal digits), the source, and one or two NULs to an even length.
std::vector<unsigned char> Wrap(const char* source, size_t length);
// True when bytes open with the compiled signature (read up to a NUL).
bool HasSignature(const unsigned char* bytes);
// The source of a compiled formula within available bytes (a NUL also ends
// what is read); false when the bytes are not one of ours.
bool Unwrap(const unsigned char* bytes, size_t available, std::string* source, size_t* compiledLength);

}  // namespace formula

#endif
