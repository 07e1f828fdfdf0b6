#pragma once
// Filter expressions of a table: comparisons of fields with literals joined by AND, OR and NOT, as the
// data grids write them: (UPPER(MachineName) = UPPER('PC1')) OR (NOT (Description Is Null)).
//
//   expression := and {OR and};  and := not {AND not};  not := NOT not | comparison
//   comparison := operand [op operand | IS [NOT] NULL | [NOT] LIKE operand | [NOT] IN (operand, ...)]
//   op := = | <> | != | < | > | <= | >=
//   operand := ( expression ) | UPPER ( expression ) | LOWER ( expression ) | TRIM ( expression )
//            | field | [field name] | 'text' | number | TRUE | FALSE | NULL
//   number := [- | +] digits [. digits] [E [- | +] digits]   (also starting at the ".")
//
// Chains of AND and OR may be of any length; brackets, functions and NOT nest at most 200 levels deep (deeper
// input is refused rather than exhausting the stack).
//
// A comparison with a null side is false. A text compared for equality with a literal that ends in '*'
// matches by prefix unless the table says foNoPartialCompare.
#include <QString>
#include <QVariant>
#include <memory>

class TkbmMemTable;
struct TFilterNode;

class TFilterExpression {
public:
    /// Throws EMemTableError naming the problem when the text cannot be parsed or names an unknown field.
    TFilterExpression(const QString& text, const TkbmMemTable& table);
    ~TFilterExpression();

    /// Evaluates against the table's active record.
    bool Matches(const TkbmMemTable& table) const;

private:
    std::unique_ptr<TFilterNode> m_root;
};
