/*
 * Builds the preview's HTML document as one string. `previewTheme` turns a palette and two font
 * stacks into a list of CSS variables; `previewPage` writes them into a `:root` rule, adds the
 * fixed style sheet and wraps the body. The style sheet reads the variables by name, so a name
 * must change in both places. Values and language are cleaned on the way in, but the body goes in
 * as it is and must be finished HTML.
 */
#include "ui/preview/preview_page.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace kn::ui {
namespace {

// A 12-pixel paperclip drawn with the current colour through a mask.
constexpr std::string_view kPaperclipMask =
    "url(\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' "
    "stroke='black' stroke-width='2' stroke-linecap='round' stroke-linejoin='round'%3E%3Cpath d='M21.44 11.05l-9.19 "
    "9.19a6 6 0 0 1-8.49-8.49l9.19-9.19a4 4 0 0 1 5.66 5.66l-9.2 9.19a2 2 0 0 1-2.83-2.83l8.49-8.48'/%3E%3C/svg%3E\")";

// The side padding centres the text column: at 1000px width and a measure of 620px each side gets
// 190px, and below 676px the 28px gutter takes over. The fallbacks in var() apply when the theme
// leaves a variable out.
constexpr std::string_view kPageStyle = R"(html{color-scheme:var(--scheme)}
body{margin:0;padding:12px max(var(--gutter,28px),calc((100% - var(--measure,620px))/2)) 48px;background:var(--surface);color:var(--text);font-family:var(--font);font-size:calc(17px*var(--lw-scale,1));line-height:1.55;overflow-wrap:anywhere}
body>:first-child{margin-top:0}
h1,h2,h3,h4{line-height:1.3;margin:1.1em 0 .4em}
h1{font-size:1.6em}
h2{font-size:1.35em}
h3{font-size:1.15em}
p,ul,ol,pre,blockquote,table{margin-top:.55em;margin-bottom:.55em}
a{color:var(--accent)}
code{font-family:var(--mono);font-size:.92em;background:var(--lw-code-bg);padding:.1em .3em;border-radius:4px}
pre{background:var(--lw-code-bg);padding:10px 12px;border-radius:8px;overflow-x:auto}
pre code{background:none;padding:0}
blockquote{margin-left:0;padding-left:12px;border-left:3px solid var(--border);color:var(--muted)}
img{max-width:100%;height:auto;border-radius:6px}
table,th,td{border-collapse:collapse}
th,td{border:1px solid var(--border);padding:4px 8px}
hr{border:0;border-top:1px solid var(--border)}
ul.contains-task-list{list-style:none;padding-left:4px}
li.task-list-item input{margin-right:6px;accent-color:var(--accent)}
a.lw-file{display:inline-flex;align-items:center;gap:6px;padding:2px 10px;border:1px solid var(--border);border-radius:999px;text-decoration:none;color:var(--text);background:var(--lw-code-bg)}
a.lw-file::before{content:"";flex:none;width:12px;height:12px;background:currentColor;opacity:.7;-webkit-mask:@MASK@ center/contain no-repeat;mask:@MASK@ center/contain no-repeat}
.lw-noimg{color:var(--muted)}
mark{background:var(--highlight);color:inherit}
)";

std::string pageStyle() {
  std::string style(kPageStyle);
  // Each search starts again from the beginning, so the loop ends only because the inserted mask
  // does not contain the mark itself.
  for (std::size_t at; (at = style.find("@MASK@")) != std::string::npos;) style.replace(at, 6, kPaperclipMask);
  return style;
}

// %g drops trailing zeros: 0.82 gives "0.82" and 1.0 gives "1".
std::string shortNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// A semicolon or brace would end the declaration or the rule, and "<" could begin a closing style
// tag. Quotes and commas stay, because font stacks need them.
std::string cleanValue(std::string_view value) {
  std::string clean;
  std::copy_if(value.begin(), value.end(), std::back_inserter(clean),
               [](char c) { return c != '<' && c != '>' && c != ';' && c != '{' && c != '}'; });
  return clean;
}

// For a double-quoted attribute. Going character by character keeps the ampersand of an added
// entity from being escaped again.
std::string escapeLang(std::string_view lang) {
  std::string out;
  for (char c : lang) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '"') {
      out += "&quot;";
    } else if (c == '<') {
      out += "&lt;";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// The page keeps this order. `PreviewView::setTheme` compares the whole list, so a palette that
// gives equal values causes no reload.
PreviewTheme previewTheme(const ThemePalette& palette, std::string_view font, std::string_view mono) {
  return {{
              {"--surface", palette.surface},
              {"--text", palette.text},
              {"--muted", palette.muted},
              {"--border", palette.border},
              {"--accent", palette.accent},
              {"--lw-code-bg", palette.codeBg},
              {"--highlight", palette.highlight},
              {"--font", std::string(font)},
              {"--mono", std::string(mono)},
              {"--lw-scale", shortNumber(kNoteScale)},
              {"--measure", std::to_string(kMeasure) + "px"},
              {"--gutter", std::to_string(kGutter) + "px"},
          },
          palette.mode == ThemeMode::Dark};
}

std::string previewPage(std::string_view bodyHtml, std::string_view lang, const PreviewTheme& theme) {
  std::string root = ":root{";
  for (const auto& [name, value] : theme.variables) {
    const std::string clean = cleanValue(value);
    // Tested after cleaning, so a value made only of dropped characters is left out too.
    if (!clean.empty()) root += name + ":" + clean + ";";
  }
  // Closes the rule even when no variable was written; `color-scheme` in the style sheet reads the
  // value.
  root += theme.dark ? "--scheme:dark}\n" : "--scheme:light}\n";

  std::string page = "<!doctype html>\n<html lang=\"" + escapeLang(lang) + "\">\n<head>\n<meta charset=\"utf-8\">\n";
  // A policy in a meta element governs only what follows it, so it stands before the style and the
  // body.
  page += "<meta http-equiv=\"Content-Security-Policy\" content=\"";
  page += kPreviewCsp;
  page += "\">\n";
  page += "<style>\n" + root + pageStyle() + "</style>\n</head>\n<body>\n";
  page += bodyHtml;
  page += "</body>\n</html>\n";
  return page;
}

}  // namespace kn::ui
