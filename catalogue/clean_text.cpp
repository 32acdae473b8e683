/*
 * Cleans map titles and briefings by running an ordered table of regular expressions over the
 * text, followed by plain replacements. Each step works on the result of the one before, so their
 * order matters.
 */
#include "catalogue/clean_text.h"

#include <memory>
#include <utility>
#include <vector>

#include "platform/regex/regex.h"

namespace {

struct Step {
  std::unique_ptr<plat::Regex> pattern;
  QString replacement;
};

const std::vector<Step>& Steps() {
  // Compiled once, on the first call, and reused for every later text.
  static const std::vector<Step> steps = [] {
    const std::pair<const char*, const char*> table[] = {
        {R"(\^[\d])", ""},
        {R"(\^[\D])", ""},
        {R"(\*)", " "},
        {R"(\__(.*)\__)", R"(\1)"},
        {R"(\[(.*)\](.*))", R"(\1 \2)"},
        {R"(\{(.*)\}(.*))", R"(\1 \2)"},
        {R"(\|(.*)\|(.*))", R"(\1 \2)"},
        {R"(\-\=\)(.*)\(\=\-(.*))", R"(\1 \2)"},
        {R"(\-\=(.*)\=\-(.*))", R"(\1 \2)"},
        {R"((\S)\()", R"(\1 ()"},
    };
    const unsigned options = plat::RegexCaseless | plat::RegexMultiline | plat::RegexUtf | plat::RegexAnyNewline;
    std::vector<Step> out;
    for (const auto& [pattern, replacement] : table)
      out.push_back(
          Step{plat::Regex::Compile(QString::fromLatin1(pattern), options), QString::fromLatin1(replacement)});
    return out;
  }();
  return steps;
}

}  // namespace

QString CleanText(const QString& text) {
  QString s = text;
  for (const Step& step : Steps())
    if (step.pattern) s = step.pattern->ReplaceAll(s, step.replacement);
  // Has to run before underscores turn into spaces, or it would find nothing.
  s.replace(QStringLiteral(" TTW_"), QStringLiteral("TTW "));
  s.replace(QStringLiteral("(TE)"), QStringLiteral(" TE"));
  s.replace(QChar('_'), QChar(' '));
  s.replace(QChar('|'), QChar(' '));
  // One pass only: four spaces become two.
  s.replace(QStringLiteral("  "), QStringLiteral(" "));
  s.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
  return s;
}
