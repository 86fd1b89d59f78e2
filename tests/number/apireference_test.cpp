// docs/API.md documents every declaration of the public header: each function's name and
// parameter list (default arguments aside) appears in one of the reference's declaration blocks.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string readtext(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text without comments and preprocessor lines.
std::string code(const std::string& text) {
  std::istringstream in(text);
  std::string out, line;
  while (std::getline(in, line)) {
    if (size_t c = line.find("//"); c != std::string::npos) line.erase(c);
    if (line.find_first_not_of(" \t") != std::string::npos &&
        line[line.find_first_not_of(" \t")] == '#')
      continue;
    out += line + '\n';
  }
  return out;
}

std::string trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// "name(parameters)" of every function declared in the code: the first name followed by a
// parenthesis in each statement (the text between ';', '{' and '}'), its parameters without
// default arguments, white space collapsed.
std::set<std::string> declarations(const std::string& text) {
  static const std::regex name(R"((operator\s*[^\s(]+|~?[A-Za-z_]\w*)\s*\()");
  static const std::set<std::string> notdeclarations = {"static_assert", "sizeof", "return",
                                                        "decltype", "if", "for", "while"};
  std::set<std::string> found;
  std::string statement;
  auto finish = [&] {
    std::smatch m;
    if (std::regex_search(statement, m, name) && !notdeclarations.count(m[1].str())) {
      // The parameters: up to the matching parenthesis, split at top-level commas.
      size_t i = static_cast<size_t>(m.position(0) + m.length(0));
      std::string parameters, current;
      int depth = 1;
      bool defaulted = false;
      auto flush = [&] {
        const std::string p = trimmed(current);
        if (!p.empty()) parameters += (parameters.empty() ? "" : ", ") + p;
        current.clear();
        defaulted = false;
      };
      for (; i < statement.size() && depth > 0; ++i) {
        const char c = statement[i];
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) break;
        if (depth == 1 && c == ',') {
          flush();
          continue;
        }
        if (depth == 1 && c == '=') defaulted = true;
        if (defaulted) continue;
        const bool space = c == ' ' || c == '\n' || c == '\t';
        if (space && (current.empty() || current.back() == ' ')) continue;
        current += space ? ' ' : c;
      }
      flush();
      std::string function = m[1].str();
      function = std::regex_replace(function, std::regex(R"(\s+)"), " ");
      found.insert(function + "(" + parameters + ")");
    }
    statement.clear();
  };
  for (char c : text) {
    if (c == ';' || c == '{' || c == '}') {
      finish();
      continue;
    }
    statement += c;
  }
  finish();
  return found;
}

// The declaration blocks of the reference: its cpp blocks other than the examples.
std::string declarationblocks(const std::string& markdown) {
  std::string blocks;
  size_t at = 0;
  while ((at = markdown.find("```cpp\n", at)) != std::string::npos) {
    at += 7;
    const size_t end = markdown.find("\n```", at);
    const std::string block = markdown.substr(at, end - at);
    if (block.rfind("// Example:", 0) != 0) blocks += block + '\n';
    at = end;
  }
  return blocks;
}

TEST(apireference, DocumentsEveryDeclarationOfThePublicHeader) {
  const std::string header = readtext(VASTREAL_SOURCEDIR "/number/vastreal.h");
  const std::string reference = readtext(VASTREAL_SOURCEDIR "/docs/API.md");
  ASSERT_FALSE(header.empty());
  ASSERT_FALSE(reference.empty());
  const std::set<std::string> declared = declarations(code(header));
  const std::set<std::string> documented = declarations(code(declarationblocks(reference)));
  // The header's own count, so that a parser that finds nothing cannot pass.
  EXPECT_GT(declared.size(), 60u);
  for (const std::string& d : declared)
    EXPECT_TRUE(documented.count(d)) << d << " is not in docs/API.md";
  EXPECT_TRUE(declared.count("sqrt(vastreal x)"));
  EXPECT_TRUE(declared.count("operator double()"));
  EXPECT_TRUE(declared.count("vastreal(long long value, uint32_t precision, int32_t location)"));
}

} // namespace
