#include "tools/cmd-standin/interpreter.h"

#include <vector>

namespace cmdmodel {

namespace {

bool IsBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// Outside quotes the interpreter also parts tokens at these; byte 0xFF is a blank in the
// console code pages.
bool IsDelimiter(QChar c) {
  const ushort u = c.unicode();
  return IsBlank(c) || u == ',' || u == ';' || u == '=' || u == 0x0b || u == 0x0c || u == 0xff;
}

void Refuse(Host& host, const QString& why, const QString& text) {
  host.Record({QStringLiteral("refused"), why, text});
}

// Percent expansion, the interpreter's first pass over a line, quotes or not. In a script
// %% is one %, %0 the script, %1..%9 and %* are empty (no arguments), and %NAME% is the
// variable's value or nothing; on a command line an unset %NAME% stays as it is. The
// modifier, substring and replacement forms are not modelled: none.
std::optional<QString> ExpandPercent(const QString& text, bool fromScript, Host& host) {
  QString out;
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c != QLatin1Char('%')) {
      out += c;
      continue;
    }
    if (fromScript && i + 1 < text.size()) {
      const QChar n = text[i + 1];
      if (n == QLatin1Char('%')) {
        out += QLatin1Char('%');
        ++i;
        continue;
      }
      if (n == QLatin1Char('~')) return std::nullopt;
      if (n.isDigit()) {
        if (n == QLatin1Char('0')) out += host.ScriptName();
        ++i;
        continue;
      }
      if (n == QLatin1Char('*')) {
        ++i;
        continue;
      }
    }
    const int close = text.indexOf(QLatin1Char('%'), i + 1);
    if (close < 0) {
      if (!fromScript) out += c;  // a lone % is dropped in a script
      continue;
    }
    const QString name = text.mid(i + 1, close - i - 1);
    if (name.contains(QLatin1Char(':'))) return std::nullopt;
    const std::optional<QString> value = name.isEmpty() ? std::nullopt : host.Variable(name);
    if (value) {
      out += *value;
      i = close;
    } else if (fromScript) {
      i = close;
    } else {
      out += c;
    }
  }
  return out;
}

struct Redirect {
  QString how;
  QString target;
};

struct Piece {
  QString source;  // as the line holds it
  QString text;    // carets consumed, quotes kept, redirections taken out
  std::vector<Redirect> redirects;
  QString op;  // the operator that follows: "&&", "||", "&", "|" or ""
};

struct Line {
  std::vector<Piece> pieces;
  QString problem;  // why the line runs not at all
};

// The interpreter's second pass: quotes, carets, operators and redirections in one walk,
// so that an escaped or quoted character is never taken for an operator afterwards.
Line SplitLine(const QString& line) {
  Line out;
  Piece cur;
  bool quoted = false;
  bool plainDigit = false;  // the character taken last was an unquoted, unescaped digit
  const auto blankSoFar = [&cur] {
    for (const QChar c : cur.text)
      if (!IsDelimiter(c)) return false;
    return true;
  };
  const int n = int(line.size());
  int from = 0;
  for (int i = 0; i < n; ++i) {
    const QChar c = line[i];
    const bool afterDigit = plainDigit;
    plainDigit = false;
    if (quoted) {
      cur.text += c;
      if (c == QLatin1Char('"')) quoted = false;
      continue;
    }
    if (c == QLatin1Char('"')) {
      quoted = true;
      cur.text += c;
      continue;
    }
    if (c == QLatin1Char('^')) {
      // At the end of a line the caret would join the next one.
      if (i + 1 >= n) {
        out.problem = QStringLiteral("caret at the end of the line");
        return out;
      }
      cur.text += line[++i];
      continue;
    }
    if (c == QLatin1Char('&') || c == QLatin1Char('|')) {
      const bool twice = i + 1 < n && line[i + 1] == c;
      cur.op = twice ? QString(2, c) : QString(c);
      cur.source = line.mid(from, i - from).trimmed();
      if (twice) ++i;
      from = i + 1;
      out.pieces.push_back(cur);
      cur = Piece{};
      continue;
    }
    if (c == QLatin1Char('<') || c == QLatin1Char('>')) {
      Redirect r;
      if (afterDigit && (cur.text.size() == 1 || IsDelimiter(cur.text[cur.text.size() - 2]))) {
        r.how += cur.text.back();
        cur.text.chop(1);
      }
      r.how += c;
      if (c == QLatin1Char('>') && i + 1 < n && line[i + 1] == QLatin1Char('>')) r.how += line[++i];
      if (i + 1 < n && line[i + 1] == QLatin1Char('&')) r.how += line[++i];
      ++i;
      while (i < n && IsBlank(line[i])) ++i;
      bool q = false;
      for (; i < n; ++i) {
        const QChar t = line[i];
        if (t == QLatin1Char('"')) {
          q = !q;
          continue;
        }
        if (!q && t == QLatin1Char('^') && i + 1 < n) {
          r.target += line[++i];
          continue;
        }
        if (!q && (IsBlank(t) || t == QLatin1Char('&') || t == QLatin1Char('|') || t == QLatin1Char('<') ||
                   t == QLatin1Char('>')))
          break;
        r.target += t;
      }
      --i;  // the character that ended the target is read again by the walk
      if (r.target.isEmpty()) {
        out.problem = QStringLiteral("redirection without a target");
        return out;
      }
      cur.redirects.push_back(r);
      cur.text += QLatin1Char(' ');
      continue;
    }
    // At the start of a command a parenthesis opens or closes a block, which the model
    // does not follow; elsewhere it is an ordinary character.
    if ((c == QLatin1Char('(') || c == QLatin1Char(')')) && blankSoFar()) {
      out.problem = QStringLiteral("a block in parentheses");
      return out;
    }
    cur.text += c;
    plainDigit = c.isDigit();
  }
  cur.source = line.mid(from).trimmed();
  out.pieces.push_back(cur);
  // Every operator needs a command on both sides; only a single '&' may end the line.
  for (std::size_t k = 0; k < out.pieces.size(); ++k) {
    const Piece& p = out.pieces[k];
    const bool empty = p.text.trimmed().isEmpty() && p.redirects.empty();
    const bool last = k + 1 == out.pieces.size();
    if (empty && (!last || (k > 0 && out.pieces[k - 1].op != QLatin1String("&")))) {
      out.problem = QStringLiteral("syntax error: an empty command beside an operator");
      return out;
    }
  }
  return out;
}

bool HasUnquoted(const QString& text, QChar what) {
  bool quoted = false;
  for (const QChar c : text) {
    if (c == QLatin1Char('"')) quoted = !quoted;
    if (!quoted && c == what) return true;
  }
  return false;
}

int RunBuiltin(const QString& name, const QString& rest, bool fromScript, Host& host) {
  const QStringList args = BuiltinArgs(rest);
  QStringList names;
  QStringList switches;
  for (const QString& a : args) (a.startsWith(QLatin1Char('/')) ? switches : names) << a;
  host.Record(QStringList{QStringLiteral("run"), name} + args);
  int status = 1;
  // Whether a built-in takes a '/' inside quotes for a switch is not modelled.
  for (const QString& n : names) {
    if (n.contains(QLatin1Char('/'))) {
      Refuse(host, QStringLiteral("switch character in a name"), n);
      host.Record({QStringLiteral("status"), QString::number(status)});
      return status;
    }
  }
  if (name == QLatin1String("copy")) {
    // Outside a script copy asks before it overwrites a file, unless /Y says otherwise.
    bool confirm = !fromScript;
    const QString preset = host.Variable(QStringLiteral("COPYCMD")).value_or(QString()).toUpper();
    if (preset.contains(QLatin1String("/-Y")))
      confirm = true;
    else if (preset.contains(QLatin1String("/Y")))
      confirm = false;
    for (const QString& s : switches) {
      const QString u = s.toUpper();
      if (u == QLatin1String("/Y")) {
        confirm = false;
      } else if (u == QLatin1String("/-Y")) {
        confirm = true;
      } else if (u != QLatin1String("/B") && u != QLatin1String("/V")) {
        Refuse(host, QStringLiteral("copy switch"), s);
        host.Record({QStringLiteral("status"), QString::number(status)});
        return status;
      }
    }
    status = host.Copy(names, confirm);
  } else {
    for (const QString& s : switches) {
      const QString u = s.toUpper();
      if (u != QLatin1String("/F") && u != QLatin1String("/Q")) {
        Refuse(host, QStringLiteral("del switch"), s);
        host.Record({QStringLiteral("status"), QString::number(status)});
        return status;
      }
    }
    status = host.Del(names);
  }
  host.Record({QStringLiteral("status"), QString::number(status)});
  return status;
}

int RunCommand(const Piece& piece, bool fromScript, Host& host) {
  for (const Redirect& r : piece.redirects) {
    const QString t = r.target.toUpper();
    const bool toNul = t == QLatin1String("NUL") || t == QLatin1String("NUL:");
    if (!r.how.contains(QLatin1Char('>')) || r.how.contains(QLatin1Char('&')) || !toNul) {
      Refuse(host, QStringLiteral("redirection ") + r.how, r.target);
      return 1;
    }
  }
  const QString& text = piece.text;
  int start = 0;
  while (start < text.size() && IsDelimiter(text[start])) ++start;
  if (start == text.size()) return 0;
  // The command's name: up to a delimiter or a switch outside quotes, quotes removed.
  int end = start;
  bool quoted = false;
  QString name;
  for (; end < text.size(); ++end) {
    const QChar c = text[end];
    if (c == QLatin1Char('"')) {
      quoted = !quoted;
      continue;
    }
    if (!quoted && (IsDelimiter(c) || (c == QLatin1Char('/') && !name.isEmpty()))) break;
    name += c;
  }
  const QString rest = text.mid(end);
  const QString shown = text.mid(start).trimmed();
  const QString key = name.toLower();
  if (key == QLatin1String("cmd") || key == QLatin1String("cmd.exe")) {
    QString r = rest;
    for (;;) {
      int s = 0;
      while (s < r.size() && IsBlank(r[s])) ++s;
      r = r.mid(s);
      if (!r.startsWith(QLatin1Char('/')) || r.size() < 2) {
        Refuse(host, QStringLiteral("cmd without /c"), shown);
        return 1;
      }
      const QChar sw = r[1].toLower();
      if (sw == QLatin1Char('c') || sw == QLatin1Char('r')) {
        r = r.mid(2);
        break;
      }
      if (sw == QLatin1Char('k') || sw == QLatin1Char('v')) {
        Refuse(host, QStringLiteral("cmd switch"), shown);
        return 1;
      }
      int e = 1;
      while (e < r.size() && !IsBlank(r[e]) && r[e] != QLatin1Char('/')) ++e;
      r = r.mid(e);
    }
    int s = 0;
    while (s < r.size() && IsBlank(r[s])) ++s;
    // Whether the interpreter then strips the first and the last quote of the line
    // depends on what lies on the disk.
    if (s < r.size() && r[s] == QLatin1Char('"')) {
      Refuse(host, QStringLiteral("quote right after /c"), shown);
      return 1;
    }
    return RunLine(r, false, host);
  }
  if (key == QLatin1String("copy")) {
    if (HasUnquoted(rest, QLatin1Char('+'))) {
      Refuse(host, QStringLiteral("copy concatenation"), shown);
      return 1;
    }
    return RunBuiltin(QStringLiteral("copy"), rest, fromScript, host);
  }
  if (key == QLatin1String("del") || key == QLatin1String("erase"))
    return RunBuiltin(QStringLiteral("del"), rest, fromScript, host);
  if (key == QLatin1String("et.exe") || key == QLatin1String("et")) {
    // The program's own runtime parts its name at blanks only.
    if (!rest.isEmpty() && !IsBlank(rest[0])) {
      Refuse(host, QStringLiteral("program name"), shown);
      return 1;
    }
    const QStringList args = ProgramArgs(rest);
    host.Record(QStringList{QStringLiteral("run"), name} + args);
    const int s = host.Game(name, args);
    host.Record({QStringLiteral("status"), QString::number(s)});
    return s;
  }
  Refuse(host, QStringLiteral("unknown command"), shown);
  return 9009;
}

}  // namespace

QStringList BuiltinArgs(const QString& text) {
  QStringList args;
  QString cur;
  bool quoted = false, inArg = false;
  for (const QChar c : text) {
    if (c == QLatin1Char('"')) {
      quoted = !quoted;
      inArg = true;
    } else if (!quoted && IsDelimiter(c)) {
      if (inArg) args << cur;
      cur.clear();
      inArg = false;
    } else if (!quoted && c == QLatin1Char('/') && inArg && !cur.isEmpty()) {
      args << cur;
      cur = QString(c);
    } else {
      cur += c;
      inArg = true;
    }
  }
  if (inArg) args << cur;
  return args;
}

QStringList ProgramArgs(const QString& text) {
  QStringList args;
  QString cur;
  bool quoted = false, inArg = false;
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('\\')) {
      int n = 0;
      while (i < text.size() && text[i] == QLatin1Char('\\')) {
        ++n;
        ++i;
      }
      if (i < text.size() && text[i] == QLatin1Char('"')) {
        cur += QString(n / 2, QLatin1Char('\\'));
        if (n % 2 == 1) {
          cur += QLatin1Char('"');
        } else {
          quoted = !quoted;
        }
      } else {
        cur += QString(n, QLatin1Char('\\'));
        --i;
      }
      inArg = true;
    } else if (c == QLatin1Char('"')) {
      if (quoted && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
        cur += c;
        ++i;
      } else {
        quoted = !quoted;
      }
      inArg = true;
    } else if (!quoted && IsBlank(c)) {
      if (inArg) args << cur;
      cur.clear();
      inArg = false;
    } else {
      cur += c;
      inArg = true;
    }
  }
  if (inArg) args << cur;
  return args;
}

int RunLine(const QString& raw, bool fromScript, Host& host) {
  const std::optional<QString> line = ExpandPercent(raw, fromScript, host);
  if (!line) {
    Refuse(host, QStringLiteral("percent form"), raw);
    return 255;
  }
  for (const QChar c : *line) {
    if (c.unicode() < 0x20 && c != QLatin1Char('\t')) {
      Refuse(host, QStringLiteral("control character"), *line);
      return 255;
    }
  }
  // With delayed expansion on, which the registry may set, '!' expands too.
  if (line->contains(QLatin1Char('!'))) {
    Refuse(host, QStringLiteral("exclamation mark"), *line);
    return 255;
  }
  const Line parsed = SplitLine(*line);
  if (!parsed.problem.isEmpty()) {
    Refuse(host, parsed.problem, *line);
    return 255;
  }
  int status = 0;
  for (std::size_t i = 0; i < parsed.pieces.size(); ++i) {
    const Piece& p = parsed.pieces[i];
    const QString prevOp = i == 0 ? QString() : parsed.pieces[i - 1].op;
    bool run = true;
    if (prevOp == QLatin1String("&&"))
      run = status == 0 || !host.AndStopsAtFailure();
    else if (prevOp == QLatin1String("||"))
      run = status != 0;
    if (p.op == QLatin1String("|") || prevOp == QLatin1String("|")) {
      Refuse(host, QStringLiteral("pipe"), p.source);
      status = 255;
      continue;
    }
    if (!run) {
      host.Record({QStringLiteral("skipped"), p.source});
      continue;
    }
    status = RunCommand(p, fromScript, host);
  }
  return status;
}

int RunScript(const QString& text, Host& host) {
  int status = 0;
  for (QString line : text.split(QLatin1Char('\n'))) {
    line.remove(QLatin1Char('\r'));  // the interpreter drops every CR before it reads a line
    if (line.trimmed().isEmpty()) continue;
    status = RunLine(line, true, host);
  }
  return status;
}

}  // namespace cmdmodel
