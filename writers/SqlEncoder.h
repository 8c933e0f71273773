// SQL text mechanics of the script writer: identifiers, string literals, number literals and
// comment text, each in a form that cannot change what a statement does.
#pragma once

#include <string>
#include <string_view>

namespace dvl {

// A word that SQL dialects reserve (SELECT, TABLE, ORDER, USER, ...; ASCII case ignored).
bool IsSQLReservedWord(std::string_view S);
// An identifier that needs no quotes: an ASCII letter or '_' followed by ASCII letters,
// digits and '_', and not a reserved word.
bool IsPlainSQLIdentifier(std::string_view S);
// The identifier as it stands when it is plain; otherwise between Quote characters with
// every Quote inside doubled. Quote '\0' (no quote character) uses the double quote.
std::string SQLIdentifier(std::string_view S, char Quote);

// Appends Quote + S with every Quote doubled + Quote.
void AppendSQLQuoted(std::string& Out, std::string_view S, char Quote);

// A number that SQL reads as one literal: optional sign, digits with at most one '.', an
// optional exponent ("-12", "3.5", "1E-7"). "1,5", "1 000", "$3" and "" are not.
bool IsSQLNumericLiteral(std::string_view S);

// Text for the inside of "/* ... */": "*/" and "/*" are broken up as "* /" and "/ *", so
// that the text can neither close the comment nor open a nested one.
std::string SQLCommentText(std::string_view S);

}  // namespace dvl
