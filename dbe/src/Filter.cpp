// Filters: a small expression language parsed into an SQL condition whose values are
// bound as parameters.
#include "Internal.h"

namespace dbe::detail {

namespace {

// End is also what the lexer leaves at the end of input.
struct Tok {
    enum Kind { End, Ident, Number, String, Op, LParen, RParen } kind = End;
    QString text;
};

// Parses by recursive descent with one token of lookahead in tok_; the constructor reads the first
// token. Each level wraps its output in parentheses, so SQL's own precedence never decides
// grouping. Binds are appended in the order their "?" appear in the SQL, left to right.
class Parser {
public:
    Parser(const QString& src, const QList<FieldDef>& fields) : src_(src), fields_(fields) { advance(); }

    CompiledFilter run()
    {
        CompiledFilter out;
        out.sql = orExpr(out.binds);
        // A complete expression followed by more input is rejected, e.g. "a = 1 b".
        if (tok_.kind != Tok::End) fail(QStringLiteral("unexpected '%1'").arg(tok_.text));
        return out;
    }

private:
    [[noreturn]] void fail(const QString& why)
    {
        throwEngine(Err::InvalidFilter, QStringLiteral("Invalid filter: %1\nFilter: %2").arg(why, src_));
    }

    void advance()
    {
        while (pos_ < src_.size() && src_[pos_].isSpace()) ++pos_;
        // Resetting to End makes exhausted input yield an End token.
        tok_ = Tok{};
        if (pos_ >= src_.size()) return;
        const QChar c = src_[pos_];
        if (c == '(') { tok_ = {Tok::LParen, "("}; ++pos_; return; }
        if (c == ')') { tok_ = {Tok::RParen, ")"}; ++pos_; return; }
        if (c == '\'' || c == '"') {
            const QChar q = c;
            QString s;
            ++pos_;
            for (;;) {
                if (pos_ >= src_.size()) fail(QStringLiteral("unterminated string"));
                if (src_[pos_] == q) {
                    // A doubled quote inside a string stands for one: 'it''s' gives it's.
                    if (pos_ + 1 < src_.size() && src_[pos_ + 1] == q) { s += q; pos_ += 2; continue; }
                    ++pos_;
                    break;
                }
                s += src_[pos_++];
            }
            tok_ = {Tok::String, s};
            return;
        }
        if (c == '[') {
            // Bracketed names may hold spaces; a name cannot contain ']'.
            const int end = int(src_.indexOf(']', pos_));
            if (end < 0) fail(QStringLiteral("unterminated field name"));
            tok_ = {Tok::Ident, src_.mid(pos_ + 1, end - pos_ - 1)};
            pos_ = end + 1;
            return;
        }
        if (c == '<' || c == '>' || c == '=' || c == '!') {
            QString op(c);
            ++pos_;
            // Takes a second character for <=, >=, ==, != and <>; a lone '!' is refused below.
            if (pos_ < src_.size() && (src_[pos_] == '=' || (c == '<' && src_[pos_] == '>'))) op += src_[pos_++];
            if (op == "!") fail(QStringLiteral("unexpected '!'"));
            tok_ = {Tok::Op, op};
            return;
        }
        // A sign or dot starts a number only before a digit or dot, as in "-5" or ".5"; otherwise
        // it is an unexpected character.
        if (c.isDigit() || ((c == '-' || c == '+' || c == '.') && pos_ + 1 < src_.size() && (src_[pos_ + 1].isDigit() || src_[pos_ + 1] == '.'))) {
            int start = pos_++;
            while (pos_ < src_.size() && (src_[pos_].isDigit() || src_[pos_] == '.' || src_[pos_] == 'e' || src_[pos_] == 'E')) ++pos_;
            tok_ = {Tok::Number, src_.mid(start, pos_ - start)};
            return;
        }
        if (c.isLetter() || c == '_') {
            int start = pos_;
            while (pos_ < src_.size() && (src_[pos_].isLetterOrNumber() || src_[pos_] == '_')) ++pos_;
            tok_ = {Tok::Ident, src_.mid(start, pos_ - start)};
            return;
        }
        fail(QStringLiteral("unexpected '%1'").arg(c));
    }

    bool keyword(const char* kw) const
    {
        // Keywords are case-insensitive and are read from ordinary Ident tokens, so a field named
        // like a keyword is read as the keyword.
        return tok_.kind == Tok::Ident && tok_.text.compare(QLatin1String(kw), Qt::CaseInsensitive) == 0;
    }

    QString orExpr(QVariantList& b)
    {
        QString s = andExpr(b);
        // Left-associative: "a or b or c" gives "((a OR b) OR c)".
        while (keyword("or")) { advance(); s = '(' + s + QStringLiteral(" OR ") + andExpr(b) + ')'; }
        return s;
    }
    QString andExpr(QVariantList& b)
    {
        QString s = notExpr(b);
        while (keyword("and")) { advance(); s = '(' + s + QStringLiteral(" AND ") + notExpr(b) + ')'; }
        return s;
    }
    QString notExpr(QVariantList& b)
    {
        // Recursive, so "not not x" nests twice.
        if (keyword("not")) { advance(); return QStringLiteral("(NOT ") + notExpr(b) + ')'; }
        return comparison(b);
    }

    struct Operand {
        QString sql;        // column, or "?"
        // Index into fields_, -1 when the operand is a value or NULL.
        int field = -1;
        QVariant value;
        bool isNull = false;
        bool isValue = false;
    };

    Operand operand()
    {
        Operand o;
        if (tok_.kind == Tok::Ident) {
            if (keyword("null")) { o.isNull = true; advance(); return o; }
            // Names match case-insensitively; with duplicates the last match wins, since the loop
            // does not stop.
            for (int i = 0; i < fields_.size(); ++i)
                if (fields_[i].Name.compare(tok_.text, Qt::CaseInsensitive) == 0) {
                    o.field = i;
                    o.sql = quoteIdent(fields_[i].Name);
                }
            if (o.field < 0) fail(QStringLiteral("field '%1' not found").arg(tok_.text));
            advance();
            return o;
        }
        if (tok_.kind == Tok::Number) {
            bool ok = false;
            const qlonglong n = tok_.text.toLongLong(&ok);
            // Integer when the whole token parses as one, else double: "1.5" and "1e3" become
            // doubles.
            o.value = ok ? QVariant(n) : QVariant(tok_.text.toDouble());
            o.isValue = true;
            advance();
            return o;
        }
        if (tok_.kind == Tok::String) {
            o.value = tok_.text;
            o.isValue = true;
            advance();
            return o;
        }
        fail(QStringLiteral("operand expected"));
    }

    QVariant valueFor(const Operand& v, const Operand& other)
    {
        // When the other side is not a field, the value is bound as parsed.
        if (other.field < 0) return v.value;
        const FieldDef& f = fields_[other.field];
        try {
            // Converted to the other side's field kind so it compares like the stored values. A
            // null result binds an empty string.
            QVariant c = convertForKind(v.value, f.kind(), 0, f.Name);
            if (!c.isValid()) return QVariant(QString());
            return c;
        } catch (const DatabaseError&) {
            return v.value;   // compared as given
        }
    }

    void bindOperand(const Operand& o, const Operand& other, QString& sql, QVariantList& b)
    {
        if (o.field >= 0) { sql = o.sql; return; }
        sql = QStringLiteral("?");
        QVariant v = valueFor(o, other);
        // dates and times are stored as ISO text
        switch (v.typeId()) {
        case QMetaType::QDate: v = v.toDate().toString(Qt::ISODate); break;
        case QMetaType::QTime: v = v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")); break;
        case QMetaType::QDateTime: v = v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")); break;
        case QMetaType::Bool: v = v.toBool() ? 1 : 0; break;
        default: break;
        }
        b << v;
    }

    QString comparison(QVariantList& b)
    {
        if (tok_.kind == Tok::LParen) {
            advance();
            QString s = orExpr(b);
            if (tok_.kind != Tok::RParen) fail(QStringLiteral("')' expected"));
            advance();
            return '(' + s + ')';
        }
        Operand left = operand();
        if (keyword("is")) {
            advance();
            bool negate = false;
            if (keyword("not")) { negate = true; advance(); }
            if (!keyword("null")) fail(QStringLiteral("NULL expected"));
            advance();
            if (left.field < 0) fail(QStringLiteral("field expected before IS"));
            const FieldDef& f = fields_[left.field];
            // For text kinds 'A' and 'M', an empty string counts as null.
            const bool text = f.kind() == 'A' || f.kind() == 'M';
            if (text)
                return negate ? QStringLiteral("(%1 IS NOT NULL AND %1 <> '')").arg(left.sql)
                              : QStringLiteral("(%1 IS NULL OR %1 = '')").arg(left.sql);
            return left.sql + (negate ? QStringLiteral(" IS NOT NULL") : QStringLiteral(" IS NULL"));
        }
        if (tok_.kind != Tok::Op) fail(QStringLiteral("comparison operator expected"));
        QString op = tok_.text;
        if (op == "!=") op = "<>";
        advance();
        Operand right = operand();
        // "x = null" becomes IS NULL and "x <> null" IS NOT NULL. Other operators, or NULL on both
        // sides, raise.
        if (left.isNull || right.isNull) {
            const Operand& f = left.isNull ? right : left;
            if (f.field < 0) fail(QStringLiteral("field expected"));
            if (op == "=") return f.sql + QStringLiteral(" IS NULL");
            if (op == "<>") return f.sql + QStringLiteral(" IS NOT NULL");
            fail(QStringLiteral("only = and <> compare with NULL"));
        }
        QString ls, rs;
        // Left is bound before right to keep binds in placeholder order.
        bindOperand(left, right, ls, b);
        bindOperand(right, left, rs, b);
        return ls + ' ' + op + ' ' + rs;
    }

    QString src_;
    const QList<FieldDef>& fields_;
    int pos_ = 0;
    Tok tok_;
};

} // namespace

CompiledFilter compileFilter(const QString& text, const QList<FieldDef>& fields)
{
    // A blank filter gives empty SQL and no binds.
    if (text.trimmed().isEmpty()) return {};
    Parser p(text, fields);
    return p.run();
}

} // namespace dbe::detail
