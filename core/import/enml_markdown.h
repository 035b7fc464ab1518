#pragma once
// Converting an Evernote note's ENML content to the Markdown that notes are kept in.
// Pure; safe to call from any thread (`warn` is called on the caller's thread).

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "i18n/language.h"

namespace kn::core {

// What an `en-media` element may point at: a resource of the note, by its MD5 hash.
struct EnmlResource {
  std::string key;  // the import bundle's resource key
  std::string filename;
  std::string mime;
};

// MD5 hex (lower case) → resource.
using EnmlResources = std::map<std::string, EnmlResource, std::less<>>;

// Never fails: damaged markup converts as far as it makes sense, and anything dropped
// on the way (such as media whose resource is missing) is reported through `warn` in
// `language`, possibly more than once per text. Attachment links are written `:/key`;
// the keys of those in the result are added to `linkedKeys` when it is given.
std::string enmlToMarkdown(std::string_view content, const EnmlResources& resources,
                           const std::function<void(const std::string&)>& warn,
                           i18n::Language language = i18n::Language::En, std::set<std::string>* linkedKeys = nullptr);

// The link an `en-media` element of the resource becomes: an image or a named file.
std::string attachmentLink(const EnmlResource& resource);

// Plain text as Markdown shows it literally: white space collapsed to single spaces,
// emphasis and code characters escaped.
std::string markdownLiteral(std::string_view text);

}  // namespace kn::core
