#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// A web page's text with its markup taken out, in four passes over the whole text:
//   1. every "<script…>…</script>" element removed (lower-case tag names only; the opening tag runs to
//      its first ">", the element to the first "</script>" after it);
//   2. the same for "<style…>…</style>";
//   3. every remaining "<…>" with at least one character between the brackets replaced by a space;
//   4. every run of white space (Unicode White_Space, line breaks included) replaced by one space.
// Entities are left as written. Linear in the length of the text with constant stack depth, whatever
// the nesting: the input is untrusted bytes, and invalid UTF-8 passes through untouched.
std::string stripMarkup(std::string_view html);

} // namespace kestrune
