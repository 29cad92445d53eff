// Formula syntax, loosest binding first: statements split by ';' (each may
// open with SELECT); '&' '|'; prefix '!'; comparisons (also permuted, '*='
// and the like); '+' '-'; '*' '/'; prefix '-' '+'; ':' lists; literals,
// field names, [keywords], @-functions and parentheses.
#include <cstring>

#include "platform/formula_internal.h"
#include "platform/status.h"

namespace formula {
namespace {

// Turns the token list into a syntax tree by recursive descent. Parse tokenizes the text and runs
// Parser::Program, which reads statements; each binding level is a method that calls the next
// tighter one for its operands, down to Primary, which calls back up to Expression for parentheses
// and function arguments. The methods share the cursor k_, pointing at the next unread token, and
// a null node or false means that a fault has been recorded and the caller must give up. Function
// names and argument counts come from a static table.
struct FunctionInfo {
    const char* name;  // upper case, with its @
    Function function;
    int minArgs;
    int maxArgs;
};

// Both counts are inclusive, and names must be in upper case because FindFunction folds just the
// name it is given. Rules that a range cannot express, for @IF and @DATE, are checked in Call.
const FunctionInfo kFunctions[] = {
    {"@ALL", Function::All, 0, 0},
    {"@TRUE", Function::True, 0, 0},
    {"@FALSE", Function::False, 0, 0},
    {"@YES", Function::Yes, 0, 0},
    {"@NO", Function::No, 0, 0},
    {"@IF", Function::If, 3, 255},
    {"@TEXT", Function::Text, 1, 1},
    {"@LOWERCASE", Function::LowerCase, 1, 1},
    {"@UPPERCASE", Function::UpperCase, 1, 1},
    {"@CONTAINS", Function::Contains, 2, 2},
    {"@NOW", Function::Now, 0, 0},
    {"@TODAY", Function::Today, 0, 0},
    {"@DATE", Function::Date, 1, 3},
    {"@ISDOCBEINGEDITED", Function::IsDocBeingEdited, 0, 0},
    {"@COMMAND", Function::Command, 1, 255},
};

const FunctionInfo* FindFunction(const std::string& name) {
    for (const FunctionInfo& f : kFunctions) {
        if (std::strlen(f.name) != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i) {
            char c = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 32) : name[i];
            same = c == f.name[i];
        }
        if (same) return &f;
    }
    return nullptr;
}

class Parser {
public:
    Parser(const std::vector<Token>& tokens, Fault* fault) : t_(tokens), fault_(fault) {}

    bool Program(formula::Program* program) {
        while (true) {
            // Empty statements are skipped, so "a;;b;" holds two.
            if (Peek() == Tok::Semicolon) {
                ++k_;
                continue;
            }
            if (Peek() == Tok::End) break;
            Statement statement;
            if (Peek() == Tok::Select) {
                statement.select = true;
                ++k_;
            }
            statement.expression = Expression(0);
            if (!statement.expression) return false;
            program->statements.push_back(std::move(statement));
            if (Peek() != Tok::Semicolon && Peek() != Tok::End) return Fail(ERR_FORMULA_SYNTAX);
        }
        // Nothing but blanks and ';' is no formula.
        if (program->statements.empty()) return Fail(ERR_FORMULA_SYNTAX);
        return true;
    }

private:
    typedef std::unique_ptr<Node> NodePtr;

    // No bounds check is needed: the list ends with Tok::End, and the cursor moves on after
    // matching some other kind, so it cannot pass the end. New code has to keep to that.
    Tok Peek() const { return t_[k_].kind; }

    bool Fail(STATUS status) {
        // The first fault recorded is kept; a Fault handed in with a status already set would
        // therefore not be updated.
        if (fault_->status == NOERROR) {
            const Token& at = t_[k_];
            fault_->status = status;
            fault_->offset = at.offset;
            fault_->length = at.length ? at.length : 1;
        }
        return false;
    }

    NodePtr Failed(STATUS status) {
        Fail(status);
        return nullptr;
    }

    // One nesting level deeper; false (and the fault) past the limit.
    bool Deeper(int depth) { return depth < kMaxDepth || Fail(ERR_FORMULA_TOO_DEEP); }

    // A chain starts with one operand and no ops; adding one of each per operator keeps ops one
    // shorter. Operands sit side by side, so a long 1+1+1 adds no nesting and needs no depth
    // check.
    static NodePtr NewChain(NodePtr first) {
        NodePtr chain(new Node);
        chain->type = Node::Chain;
        chain->operands.push_back(std::move(first));
        return chain;
    }

    // '&' and '|', one level, left to right.
    NodePtr Expression(int depth) {
        NodePtr first = Negation(depth);
        if (!first || (Peek() != Tok::And && Peek() != Tok::Or)) return first;
        NodePtr chain = NewChain(std::move(first));
        while (Peek() == Tok::And || Peek() == Tok::Or) {
            Op op = Peek() == Tok::And ? Op::And : Op::Or;
            ++k_;
            NodePtr next = Negation(depth);
            if (!next) return nullptr;
            chain->ops.push_back(Node::Joint{op, CompareOp::Equal, false});
            chain->operands.push_back(std::move(next));
        }
        return chain;
    }

    // operand is the method that reads what follows the operator, and so decides how far the
    // operator reaches: Signed takes a whole list, ListMember a single entry.
    NodePtr Prefix(Op op, int depth, NodePtr (Parser::*operand)(int)) {
        // Checked before the cursor moves, so that the fault points at the operator. Depths 0 to
        // 63 pass, which allows 64 nested levels and refuses the 65th.
        if (!Deeper(depth)) return nullptr;
        ++k_;
        NodePtr inner = (this->*operand)(depth + 1);
        if (!inner) return nullptr;
        NodePtr node(new Node);
        node->type = Node::Prefix;
        node->ops.push_back(Node::Joint{op, CompareOp::Equal, false});
        node->operands.push_back(std::move(inner));
        return node;
    }

    NodePtr Negation(int depth) {
        // "!a = b" negates the comparison, since the operand goes on to Comparison, whereas "!a &
        // b" negates a alone. Comparison operands come from Sum, so "a = !b" is refused.
        if (Peek() == Tok::Not) return Prefix(Op::Not, depth, &Parser::Negation);
        return Comparison(depth);
    }

    NodePtr Comparison(int depth) {
        NodePtr first = Sum(depth);
        if (!first || Peek() != Tok::Compare) return first;
        NodePtr chain = NewChain(std::move(first));
        while (Peek() == Tok::Compare) {
            const Token& op = t_[k_++];
            NodePtr next = Sum(depth);
            if (!next) return nullptr;
            chain->ops.push_back(Node::Joint{Op::Compare, op.compare, op.permuted});
            chain->operands.push_back(std::move(next));
        }
        return chain;
    }

    NodePtr Sum(int depth) {
        NodePtr first = Product(depth);
        if (!first || (Peek() != Tok::Plus && Peek() != Tok::Minus)) return first;
        NodePtr chain = NewChain(std::move(first));
        while (Peek() == Tok::Plus || Peek() == Tok::Minus) {
            Op op = Peek() == Tok::Plus ? Op::Add : Op::Subtract;
            ++k_;
            NodePtr next = Product(depth);
            if (!next) return nullptr;
            chain->ops.push_back(Node::Joint{op, CompareOp::Equal, false});
            chain->operands.push_back(std::move(next));
        }
        return chain;
    }

    NodePtr Product(int depth) {
        NodePtr first = Signed(depth);
        if (!first || (Peek() != Tok::Star && Peek() != Tok::Slash)) return first;
        NodePtr chain = NewChain(std::move(first));
        while (Peek() == Tok::Star || Peek() == Tok::Slash) {
            Op op = Peek() == Tok::Star ? Op::Multiply : Op::Divide;
            ++k_;
            NodePtr next = Signed(depth);
            if (!next) return nullptr;
            chain->ops.push_back(Node::Joint{op, CompareOp::Equal, false});
            chain->operands.push_back(std::move(next));
        }
        return chain;
    }

    // A sign applies to the whole list after it: -1:2 is -1:-2.
    NodePtr Signed(int depth) {
        if (Peek() == Tok::Minus) return Prefix(Op::Negate, depth, &Parser::Signed);
        if (Peek() == Tok::Plus) return Prefix(Op::Identity, depth, &Parser::Signed);
        return List(depth);
    }

    // A leading sign has been taken by Signed before this runs, so in -1:2 the list is the operand
    // of the minus; in 1:-2:3 the sign is read by ListMember and covers the 2 alone.
    NodePtr List(int depth) {
        NodePtr first = ListMember(depth);
        if (!first || Peek() != Tok::Colon) return first;
        NodePtr chain = NewChain(std::move(first));
        while (Peek() == Tok::Colon) {
            ++k_;
            NodePtr next = ListMember(depth);
            if (!next) return nullptr;
            chain->ops.push_back(Node::Joint{Op::List, CompareOp::Equal, false});
            chain->operands.push_back(std::move(next));
        }
        return chain;
    }

    // A list member may carry its own sign: 1:-2.
    NodePtr ListMember(int depth) {
        if (Peek() == Tok::Minus) return Prefix(Op::Negate, depth, &Parser::ListMember);
        if (Peek() == Tok::Plus) return Prefix(Op::Identity, depth, &Parser::ListMember);
        return Primary(depth);
    }

    NodePtr Primary(int depth) {
        const Token& t = t_[k_];
        NodePtr node(new Node);
        switch (t.kind) {
        case Tok::Number:
            node->literal = Value::OfNumber(t.number);
            ++k_;
            return node;
        case Tok::Text:
        // A keyword becomes a plain text literal: [Name] and "Name" give the same node.
        case Tok::Keyword:
            node->literal = Value::OfText(t.text);
            ++k_;
            return node;
        case Tok::Name:
            node->type = Node::Field;
            node->name = t.text;
            ++k_;
            return node;
        case Tok::AtName:
            return Call(depth);
        case Tok::LParen: {
            if (!Deeper(depth)) return nullptr;
            ++k_;
            NodePtr inner = Expression(depth + 1);
            if (!inner) return nullptr;
            if (Peek() != Tok::RParen) return Failed(ERR_FORMULA_SYNTAX);
            ++k_;
            // Parentheses leave no node of their own; the grouping survives in the shape of the
            // tree, as in (1+2)*3, where the sum is an operand of the product.
            return inner;
        }
        default:
            return Failed(ERR_FORMULA_SYNTAX);
        }
    }

    NodePtr Call(int depth) {
        size_t nameToken = k_;
        const FunctionInfo* info = FindFunction(t_[k_].text);
        if (!info) return Failed(ERR_FORMULA_UNKNOWN_FUNCTION);
        ++k_;
        NodePtr node(new Node);
        node->type = Node::Call;
        node->function = info->function;
        if (Peek() == Tok::LParen) {
            if (!Deeper(depth)) return nullptr;
            ++k_;
            if (Peek() != Tok::RParen) {
                while (true) {
                    // Arguments cannot be left blank: after a ';' an expression has to follow, so
                    // @Text(a;) is a syntax error.
                    NodePtr argument = Expression(depth + 1);
                    if (!argument) return nullptr;
                    node->operands.push_back(std::move(argument));
                    if (Peek() != Tok::Semicolon) break;
                    ++k_;
                }
            }
            if (Peek() != Tok::RParen) return Failed(ERR_FORMULA_SYNTAX);
            ++k_;
        }
        int count = static_cast<int>(node->operands.size());
        // @If takes conditions and values in pairs and a last value.
        bool pairs = info->function != Function::If || count % 2 == 1;
        // The range for @If lets 4 arguments through, and the pair rule stops them, as 4 is even.
        // @Date accepts 1 or 3.
        if (count < info->minArgs || count > info->maxArgs || !pairs || (info->function == Function::Date && count == 2)) {
            // Moves the cursor back so that the fault marks the function name instead of the token
            // after the call.
            k_ = nameToken;
            return Failed(ERR_FORMULA_ARGUMENTS);
        }
        return node;
    }

    const std::vector<Token>& t_;
    Fault* fault_;
    size_t k_ = 0;
};

}  // namespace

STATUS Parse(const char* text, size_t length, Program* program, Fault* fault) {
    std::vector<Token> tokens;
    // The whole text is tokenized first, so a bad token near the end is reported ahead of a syntax
    // error near the start.
    if (!Tokenize(text, length, &tokens, fault)) return fault->status;
    if (!Parser(tokens, fault).Program(program)) {
        // Drops the statements read before the fault, so a failed parse does not leave half a
        // program. program should come in empty, since statements are appended and the check for
        // an empty formula counts what is already there.
        program->statements.clear();
        return fault->status;
    }
    return NOERROR;
}

}  // namespace formula
