/*
 * Parses a filter text once into a tree of TFilterNode, with field names turned into field indexes
 * of the given table, and then evaluates that tree against the table's active record each time a
 * record is tested. Parser is a recursive descent with one token of lookahead: Advance reads the
 * next token into m_token, and each Parse method consumes what it recognises and leaves the
 * following token in place. Every syntax or name problem throws EMemTableError through Fail, so a
 * TFilterExpression exists only for text that parsed completely. Evaluate passes nulls up as
 * invalid QVariants, and comparisons bring a text side to the other side's type through
 * ConvertLike and CompareValues.
 */
#include "platform/data/filterexpression.h"

#include "platform/data/memtable.h"

#include <QRegularExpression>
#include <vector>

// One node of the tree. Which members count depends on kind: literal for Literal (an invalid
// QVariant stands for NULL), field for FieldRef, name for Func (UPPER, LOWER or TRIM) and Compare
// (the operator, with != already stored as <>), and negate for IsNull, Like and In. Children own
// the operands: one for Func, Not and IsNull, two for Compare and Like, the tested value followed
// by the list items for In, and one per term for And and Or.
struct TFilterNode {
    enum Kind { Literal, FieldRef, Func, Not, And, Or, Compare, IsNull, Like, In };
    Kind kind = Literal;
    QVariant literal;
    int field = -1;
    QString name; // function name or comparison operator
    bool negate = false;
    std::vector<std::unique_ptr<TFilterNode>> children;
};

namespace {

// Text holds the value without quotes for Text, the name without brackets for Bracketed, the
// source characters for Number and Ident, and the operator for Op. A default token is End, and
// Advance leaves it that way once the input is used up.
struct Token {
    enum Type { End, Ident, Bracketed, Text, Number, Op, LParen, RParen, Comma } type = End;
    QString text;
};

// Brackets, functions and NOT nest at most this deep: the parser and the evaluation recurse once per
// level, so deeper input would exhaust the stack. Grids write a few levels; AND and OR chains of any length
// stay flat.
constexpr int kMaxNesting = 200;

class Parser {
public:
    // The constructor already reads the first token, so an error there throws before ParseAll
    // runs. m_text is kept by reference and must outlive the parser; TFilterExpression's
    // constructor uses the parser only inside that one expression.
    Parser(const QString& text, const TkbmMemTable& table) : m_text(text), m_table(table) { Advance(); }

    // Whatever is left after one complete expression is an error, so 'a = 1 b' fails at 'b'
    // instead of ignoring it.
    std::unique_ptr<TFilterNode> ParseAll() {
        auto node = ParseOr();
        if (m_token.type != Token::End)
            Fail(QStringLiteral("unexpected '%1'").arg(m_token.text));
        return node;
    }

private:
    // One level of nesting for as long as it lives.
    class TNestingLevel {
    public:
        // The count goes up before the check, so the 201st nested bracket, function or NOT throws.
        // The destructor lowers it when that level's parsing returns, which lets sibling brackets
        // each start again from the same depth.
        explicit TNestingLevel(Parser& parser) : m_parser(parser) {
            if (++m_parser.m_depth > kMaxNesting)
                m_parser.Fail(QStringLiteral("nested more than %1 levels deep").arg(kMaxNesting));
        }
        ~TNestingLevel() { --m_parser.m_depth; }
        TNestingLevel(const TNestingLevel&) = delete;
        TNestingLevel& operator=(const TNestingLevel&) = delete;

    private:
        Parser& m_parser;
    };

    // Every parse error goes through here, and the message quotes the whole filter text before the
    // specific problem.
    [[noreturn]] void Fail(const QString& what) const {
        throw EMemTableError(QStringLiteral("Invalid filter expression \"%1\": %2").arg(m_text, what));
    }

    // Keywords are identifiers compared without case, so 'and', 'And' and 'AND' are all the same
    // keyword, and a field named like a keyword has to be written in brackets.
    bool IsKeyword(const char* word) const {
        return m_token.type == Token::Ident && m_token.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    // A digit, or a "." and a digit, at the position.
    bool StartsNumber(qsizetype pos) const {
        if (pos >= m_text.size())
            return false;
        // A leading dot counts only when a digit follows it, so '.5' starts a number, while a lone
        // '.' falls through to the operator list and is refused.
        return m_text[pos].isDigit() || (m_text[pos] == u'.' && pos + 1 < m_text.size() && m_text[pos + 1].isDigit());
    }

    // Skips white space, then reads one token into m_token and moves m_pos past it.
    void Advance() {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
        m_token = Token();
        if (m_pos >= m_text.size())
            return;
        const QChar c = m_text[m_pos];
        // Inside quotes a doubled quote stands for one quote character, so 'O''Brien' yields
        // O'Brien. The first single quote that is not doubled ends the text.
        if (c == u'\'') {
            QString value;
            ++m_pos;
            for (;;) {
                if (m_pos >= m_text.size())
                    Fail(QStringLiteral("unterminated text"));
                if (m_text[m_pos] == u'\'') {
                    if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == u'\'') {
                        value += u'\'';
                        m_pos += 2;
                        continue;
                    }
                    ++m_pos;
                    break;
                }
                value += m_text[m_pos++];
            }
            m_token = {Token::Text, value};
        } else if (c == u'[') {
            // Everything up to the first ']' is the name, spaces included, with no escape, so
            // [Unit Price] names the field Unit Price.
            const qsizetype end = m_text.indexOf(u']', m_pos);
            if (end < 0)
                Fail(QStringLiteral("unterminated field name"));
            m_token = {Token::Bracketed, m_text.mid(m_pos + 1, end - m_pos - 1)};
            m_pos = end + 1;
        } else if (StartsNumber(m_pos) || ((c == u'-' || c == u'+') && StartsNumber(m_pos + 1))) {
            // A sign belongs to the number it stands before: the grammar has no arithmetic, and the grids
            // write a negative value as "-5".
            const qsizetype start = m_pos;
            // Steps over the sign. The digits and dots that follow are taken together, so '1.2.3'
            // becomes a single token that ParseOperand then refuses as a bad number.
            if (!c.isDigit() && c != u'.')
                ++m_pos;
            while (m_pos < m_text.size() && (m_text[m_pos].isDigit() || m_text[m_pos] == u'.'))
                ++m_pos;
            // The exponent letter is taken even when no digits follow, so '1e' becomes a token
            // that does not convert and fails as a bad number.
            if (m_pos < m_text.size() && (m_text[m_pos] == u'e' || m_text[m_pos] == u'E')) {
                ++m_pos;
                if (m_pos < m_text.size() && (m_text[m_pos] == u'+' || m_text[m_pos] == u'-'))
                    ++m_pos;
                while (m_pos < m_text.size() && m_text[m_pos].isDigit())
                    ++m_pos;
            }
            m_token = {Token::Number, m_text.mid(start, m_pos - start)};
        } else if (c.isLetter() || c == u'_') {
            const qsizetype start = m_pos;
            // Dots belong to identifiers, so tbl.Field stays one token for FieldNodeNamed to
            // split.
            while (m_pos < m_text.size() &&
                   (m_text[m_pos].isLetterOrNumber() || m_text[m_pos] == u'_' || m_text[m_pos] == u'.'))
                ++m_pos;
            m_token = {Token::Ident, m_text.mid(start, m_pos - start)};
        } else if (c == u'(') {
            ++m_pos;
            m_token = {Token::LParen, QStringLiteral("(")};
        } else if (c == u')') {
            ++m_pos;
            m_token = {Token::RParen, QStringLiteral(")")};
        } else if (c == u',') {
            ++m_pos;
            m_token = {Token::Comma, QStringLiteral(",")};
        } else {
            // The two-character operators are tried first, so '<=' is not read as '<' followed by
            // '='. '!=' is stored as '<>', so evaluation has to know only one spelling.
            static const char* const ops[] = {"<>", "!=", "<=", ">=", "=", "<", ">"};
            for (const char* op : ops) {
                const QLatin1String l(op);
                if (QStringView(m_text).mid(m_pos).startsWith(l)) {
                    m_pos += l.size();
                    m_token = {Token::Op, l == QLatin1String("!=") ? QStringLiteral("<>") : QString(l)};
                    return;
                }
            }
            // Any other character, such as '*' or '&', ends the parse here.
            Fail(QStringLiteral("unexpected '%1'").arg(c));
        }
    }

    // Makes a node of the given kind with exactly two children, left first; the caller then sets
    // the operator or the negation.
    std::unique_ptr<TFilterNode> Binary(TFilterNode::Kind kind, std::unique_ptr<TFilterNode> left,
                                        std::unique_ptr<TFilterNode> right) {
        auto node = std::make_unique<TFilterNode>();
        node->kind = kind;
        node->children.push_back(std::move(left));
        node->children.push_back(std::move(right));
        return node;
    }

    // A chain of ORs (or ANDs) is one node with a child per term, however long the chain.
    std::unique_ptr<TFilterNode> ParseOr() {
        // With a single term no Or node is made, so a lone comparison stays a Compare node at the
        // top.
        auto first = ParseAnd();
        if (!IsKeyword("OR"))
            return first;
        auto node = std::make_unique<TFilterNode>();
        node->kind = TFilterNode::Or;
        node->children.push_back(std::move(first));
        while (IsKeyword("OR")) {
            Advance();
            node->children.push_back(ParseAnd());
        }
        return node;
    }

    // Same shape as ParseOr one level lower, so AND binds tighter: 'a = 1 OR b = 2 AND c = 3'
    // means a = 1 OR (b = 2 AND c = 3).
    std::unique_ptr<TFilterNode> ParseAnd() {
        auto first = ParseNot();
        if (!IsKeyword("AND"))
            return first;
        auto node = std::make_unique<TFilterNode>();
        node->kind = TFilterNode::And;
        node->children.push_back(std::move(first));
        while (IsKeyword("AND")) {
            Advance();
            node->children.push_back(ParseNot());
        }
        return node;
    }

    // NOT applies only to the next NOT or comparison, not to a whole AND chain: 'NOT a = 1 AND b =
    // 2' means (NOT a = 1) AND b = 2. Each NOT in a row counts as one nesting level.
    std::unique_ptr<TFilterNode> ParseNot() {
        if (IsKeyword("NOT")) {
            const TNestingLevel level(*this);
            Advance();
            auto node = std::make_unique<TFilterNode>();
            node->kind = TFilterNode::Not;
            node->children.push_back(ParseNot());
            return node;
        }
        return ParseComparison();
    }

    // Reads one operand and at most one comparison after it. Comparisons do not chain, so 'a = b =
    // c' leaves the second '=' unread and ParseAll fails on it. An operand with nothing after it
    // is returned as it is and used as a truth value, as in 'Active AND Qty > 0'.
    std::unique_ptr<TFilterNode> ParseComparison() {
        auto left = ParseOperand();
        if (m_token.type == Token::Op) {
            const QString op = m_token.text;
            Advance();
            auto node = Binary(TFilterNode::Compare, std::move(left), ParseOperand());
            node->name = op;
            return node;
        }
        if (IsKeyword("IS")) {
            Advance();
            auto node = std::make_unique<TFilterNode>();
            node->kind = TFilterNode::IsNull;
            // The NOT of IS NOT NULL is kept in negate instead of a separate Not node.
            if (IsKeyword("NOT")) {
                node->negate = true;
                Advance();
            }
            if (!IsKeyword("NULL"))
                Fail(QStringLiteral("NULL expected after IS"));
            Advance();
            node->children.push_back(std::move(left));
            return node;
        }
        bool negate = false;
        // NOT after an operand is accepted only in front of LIKE or IN, so 'a NOT = 1' fails here.
        if (IsKeyword("NOT")) {
            negate = true;
            Advance();
            if (!IsKeyword("LIKE") && !IsKeyword("IN"))
                Fail(QStringLiteral("LIKE or IN expected after NOT"));
        }
        if (IsKeyword("LIKE")) {
            Advance();
            auto node = Binary(TFilterNode::Like, std::move(left), ParseOperand());
            node->negate = negate;
            return node;
        }
        if (IsKeyword("IN")) {
            Advance();
            if (m_token.type != Token::LParen)
                Fail(QStringLiteral("'(' expected after IN"));
            Advance();
            auto node = std::make_unique<TFilterNode>();
            node->kind = TFilterNode::In;
            node->negate = negate;
            node->children.push_back(std::move(left));
            // The list needs at least one operand and takes no trailing comma: 'IN ()' fails on
            // ')' as an unexpected token.
            for (;;) {
                node->children.push_back(ParseOperand());
                if (m_token.type == Token::Comma) {
                    Advance();
                    continue;
                }
                if (m_token.type != Token::RParen)
                    Fail(QStringLiteral("')' expected"));
                Advance();
                break;
            }
            return node;
        }
        return left;
    }

    std::unique_ptr<TFilterNode> ParseOperand() {
        // Parenthesised expressions return their inner tree, so brackets leave no node behind. The
        // node made here is used only by the literal, NULL and function cases.
        auto node = std::make_unique<TFilterNode>();
        switch (m_token.type) {
        case Token::LParen: {
            const TNestingLevel level(*this);
            Advance();
            auto inner = ParseOr();
            if (m_token.type != Token::RParen)
                Fail(QStringLiteral("')' expected"));
            Advance();
            return inner;
        }
        case Token::Text:
            node->literal = m_token.text;
            Advance();
            return node;
        case Token::Number: {
            bool ok = false;
            // Integer text becomes a qlonglong and anything else a double: '42' gives the integer
            // 42, and '-1.5E3' gives -1500.0. Digits too many for toLongLong are kept as a double.
            const qlonglong whole = m_token.text.toLongLong(&ok);
            node->literal = ok ? QVariant(whole) : QVariant(m_token.text.toDouble(&ok));
            if (!ok)
                Fail(QStringLiteral("bad number '%1'").arg(m_token.text));
            Advance();
            return node;
        }
        case Token::Bracketed:
            return FieldNode(m_token.text);
        case Token::Ident: {
            // TRUE, FALSE and NULL are checked before field names, so a field called Null can be
            // reached only as [Null].
            if (IsKeyword("TRUE") || IsKeyword("FALSE")) {
                node->literal = IsKeyword("TRUE");
                Advance();
                return node;
            }
            if (IsKeyword("NULL")) {
                Advance();
                return node;
            }
            const QString name = m_token.text;
            Advance();
            // A name followed directly by '(' is a function call. The name is checked before its
            // argument is parsed, and the argument may be a whole expression.
            if (m_token.type == Token::LParen) {
                const QString upper = name.toUpper();
                if (upper != QLatin1String("UPPER") && upper != QLatin1String("LOWER") &&
                    upper != QLatin1String("TRIM"))
                    Fail(QStringLiteral("unknown function %1").arg(name));
                const TNestingLevel level(*this);
                Advance();
                node->kind = TFilterNode::Func;
                node->name = upper;
                node->children.push_back(ParseOr());
                if (m_token.type != Token::RParen)
                    Fail(QStringLiteral("')' expected"));
                Advance();
                return node;
            }
            return FieldNodeNamed(name);
        }
        default:
            Fail(m_token.type == Token::End ? QStringLiteral("unexpected end")
                                            : QStringLiteral("unexpected '%1'").arg(m_token.text));
        }
    }

    // Bracketed names first step past their token; after that both spellings resolve the same way.
    std::unique_ptr<TFilterNode> FieldNode(const QString& name) {
        Advance();
        return FieldNodeNamed(name);
    }

    // The field is looked up at parse time and kept only as its index, so the filter points at
    // field positions and has to be parsed again when the fields change. An unknown field fails
    // the whole parse. Because the name is cut at its last dot, [a.b] looks up b.
    std::unique_ptr<TFilterNode> FieldNodeNamed(const QString& name) {
        // Grids may qualify a field with its table ("tbl.Field"): the part after the last dot names it.
        const QString bare = name.section(u'.', -1);
        TField* field = m_table.FindField(bare);
        if (!field)
            Fail(QStringLiteral("field '%1' not found").arg(bare));
        auto node = std::make_unique<TFilterNode>();
        node->kind = TFilterNode::FieldRef;
        node->field = field->Index();
        return node;
    }

    const QString& m_text;
    const TkbmMemTable& m_table;
    qsizetype m_pos = 0;
    int m_depth = 0;
    Token m_token;
};

// Bool counts as numeric, so TRUE compares equal to 1 and FALSE to 0.
bool IsNumeric(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

bool IsTemporal(const QVariant& v) {
    return v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QTime || v.typeId() == QMetaType::QDateTime;
}

// Brings a text literal to the type of the other side (a date field compared with '2024-01-31').
QVariant ConvertLike(const QVariant& text, const QVariant& model) {
    // Text that does not convert yields an invalid QVariant, which CompareValues reports as not
    // comparable, so the comparison is false rather than an error: 'abc' against a number field
    // matches nothing. Against a Bool, only 'True' (any case) gives true and every other text
    // gives false.
    const QString s = text.toString().trimmed();
    if (IsNumeric(model)) {
        if (model.typeId() == QMetaType::Bool)
            return s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
        bool ok = false;
        const double d = s.toDouble(&ok);
        return ok ? QVariant(d) : QVariant();
    }
    if (model.typeId() == QMetaType::QDate) {
        QDate d = QDate::fromString(s, Qt::ISODate);
        if (!d.isValid())
            d = QLocale().toDate(s, QLocale::ShortFormat);
        return d.isValid() ? QVariant(d) : QVariant();
    }
    if (model.typeId() == QMetaType::QTime) {
        QTime t = QTime::fromString(s, Qt::ISODate);
        if (!t.isValid())
            t = QLocale().toTime(s, QLocale::LongFormat);
        return t.isValid() ? QVariant(t) : QVariant();
    }
    // For a date-time, a bare ISO date is accepted as a last try and taken as midnight of that
    // day.
    if (model.typeId() == QMetaType::QDateTime) {
        QDateTime dt = QDateTime::fromString(s, Qt::ISODate);
        if (!dt.isValid())
            dt = QLocale().toDateTime(s, QLocale::ShortFormat);
        if (!dt.isValid()) {
            const QDate d = QDate::fromString(s, Qt::ISODate);
            if (d.isValid())
                dt = QDateTime(d, QTime(0, 0));
        }
        return dt.isValid() ? QVariant(dt) : QVariant();
    }
    // For other types, such as byte arrays, the text is kept as it is and compared as text.
    return text;
}

// -1, 0, 1; 2 when the values cannot be compared.
int CompareValues(QVariant a, QVariant b, bool caseInsensitive, bool partial) {
    // A side is converted only when exactly one side is text. Two texts always compare as text,
    // even when they hold digits, so '10' sorts before '9'.
    if (a.typeId() == QMetaType::QString && b.typeId() != QMetaType::QString)
        a = ConvertLike(a, b);
    else if (b.typeId() == QMetaType::QString && a.typeId() != QMetaType::QString)
        b = ConvertLike(b, a);
    if (!a.isValid() || !b.isValid())
        return 2;
    // Integers, doubles and booleans all compare as doubles, so 2 equals 2.0.
    if (IsNumeric(a) && IsNumeric(b)) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (IsTemporal(a) && IsTemporal(b)) {
        // A date meets a date-time as midnight of that day. A date against a time cannot be
        // compared and gives 2.
        if (a.typeId() == QMetaType::QDateTime || b.typeId() == QMetaType::QDateTime) {
            const QDateTime x = a.typeId() == QMetaType::QDate ? QDateTime(a.toDate(), QTime(0, 0)) : a.toDateTime();
            const QDateTime y = b.typeId() == QMetaType::QDate ? QDateTime(b.toDate(), QTime(0, 0)) : b.toDateTime();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        if (a.typeId() == QMetaType::QDate && b.typeId() == QMetaType::QDate)
            return a.toDate() < b.toDate() ? -1 : (a.toDate() > b.toDate() ? 1 : 0);
        if (a.typeId() == QMetaType::QTime && b.typeId() == QMetaType::QTime)
            return a.toTime() < b.toTime() ? -1 : (a.toTime() > b.toTime() ? 1 : 0);
        return 2;
    }
    QString x = a.toString();
    QString y = b.toString();
    const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // With partial on, a trailing '*' on the right side cuts the left side to the length of the
    // prefix: 'Smithson' against 'Smith*' compares 'Smith' with 'Smith' and gives 0. Only the
    // right side is checked for the star.
    if (partial && y.endsWith(u'*')) {
        y.chop(1);
        x = x.left(y.size());
    }
    const int c = x.compare(y, cs);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Returns a QVariant so that a null can travel up: a null field or NULL literal reaches the
// comparison above it, which turns it into false. Logical nodes return bool values.
QVariant Evaluate(const TFilterNode& node, const TkbmMemTable& table, TFilterOptions options) {
    const bool ci = options.testFlag(foCaseInsensitive);
    switch (node.kind) {
    case TFilterNode::Literal:
        return node.literal;
    case TFilterNode::FieldRef:
        // The index check turns the reference into null when the table now has fewer fields than
        // when the filter was parsed.
        return node.field < table.FieldCount() ? table.Field(node.field)->Value() : QVariant();
    case TFilterNode::Func: {
        const QVariant v = Evaluate(*node.children[0], table, options);
        if (!v.isValid())
            return v;
        if (node.name == QLatin1String("UPPER"))
            return v.toString().toUpper();
        if (node.name == QLatin1String("LOWER"))
            return v.toString().toLower();
        // The parser admits only UPPER, LOWER and TRIM, so the remaining name is TRIM. A value
        // that is not text is turned into text first.
        return v.toString().trimmed();
    }
    case TFilterNode::Not: {
        const QVariant v = Evaluate(*node.children[0], table, options);
        // A null operand, such as a bare field that holds no value, makes NOT true.
        return v.isValid() ? QVariant(!v.toBool()) : QVariant(true);
    }
    case TFilterNode::And:
        // Stops at the first false term, and a null term counts as false. Or below works the same
        // way and stops at the first true term.
        for (const auto& child : node.children) {
            if (!Evaluate(*child, table, options).toBool())
                return false;
        }
        return true;
    case TFilterNode::Or:
        for (const auto& child : node.children) {
            if (Evaluate(*child, table, options).toBool())
                return true;
        }
        return false;
    case TFilterNode::IsNull: {
        const QVariant v = Evaluate(*node.children[0], table, options);
        // With negate false (IS NULL) the result is true for a null value; with negate true (IS
        // NOT NULL) it is true for a value that is set.
        return v.isValid() == node.negate;
    }
    case TFilterNode::Compare: {
        const QVariant a = Evaluate(*node.children[0], table, options);
        const QVariant b = Evaluate(*node.children[1], table, options);
        // A null side makes every operator false, '<>' included, so 'a <> 1' does not match
        // records in which a is null.
        if (!a.isValid() || !b.isValid())
            return false;
        // Prefix matching applies only to '=' and '<>' with a literal on the right. '<>' with
        // 'Ab*' then leaves out every text that starts with Ab.
        const bool partial = !options.testFlag(foNoPartialCompare) && node.children[1]->kind == TFilterNode::Literal &&
                             (node.name == QLatin1String("=") || node.name == QLatin1String("<>"));
        const int c = CompareValues(a, b, ci, partial);
        if (c == 2)
            return false;
        if (node.name == QLatin1String("="))
            return c == 0;
        if (node.name == QLatin1String("<>"))
            return c != 0;
        if (node.name == QLatin1String("<"))
            return c < 0;
        if (node.name == QLatin1String(">"))
            return c > 0;
        if (node.name == QLatin1String("<="))
            return c <= 0;
        return c >= 0;
    }
    case TFilterNode::Like: {
        const QVariant a = Evaluate(*node.children[0], table, options);
        const QVariant b = Evaluate(*node.children[1], table, options);
        if (!a.isValid() || !b.isValid())
            return false;
        QString pattern;
        // The LIKE pattern becomes an anchored regular expression: '%' matches any run, '_'
        // matches one character, and everything else is literal. So 'A_c%' matches 'Abcde' but not
        // 'xAbc'. The expression is built again for every record tested.
        for (QChar ch : b.toString()) {
            if (ch == u'%')
                pattern += QLatin1String(".*");
            else if (ch == u'_')
                pattern += u'.';
            else
                pattern += QRegularExpression::escape(QString(ch));
        }
        const QRegularExpression re(QRegularExpression::anchoredPattern(pattern),
                                    ci ? QRegularExpression::CaseInsensitiveOption
                                       : QRegularExpression::NoPatternOption);
        return re.match(a.toString()).hasMatch() != node.negate;
    }
    case TFilterNode::In: {
        const QVariant a = Evaluate(*node.children[0], table, options);
        // A null left side makes both IN and NOT IN false. Null list items never match, and items
        // are compared without prefix matching.
        if (!a.isValid())
            return false;
        bool found = false;
        for (size_t i = 1; i < node.children.size() && !found; ++i) {
            const QVariant b = Evaluate(*node.children[i], table, options);
            found = b.isValid() && CompareValues(a, b, ci, false) == 0;
        }
        return found != node.negate;
    }
    }
    return false;
}

} // namespace

// The whole text is parsed here, so the object either holds a complete tree or the constructor
// throws.
TFilterExpression::TFilterExpression(const QString& text, const TkbmMemTable& table)
    : m_root(Parser(text, table).ParseAll()) {}

TFilterExpression::~TFilterExpression() = default;

bool TFilterExpression::Matches(const TkbmMemTable& table) const {
    // The case and partial options are read from the table on every call, so changing them needs
    // no new parse.
    return Evaluate(*m_root, table, table.FilterOptions()).toBool();
}
