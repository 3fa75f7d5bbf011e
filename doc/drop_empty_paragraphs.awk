# Mends scdoc's output:
# - drops the paragraph macros (.P, or .PP from newer scdoc) that scdoc writes where they start no
#   paragraph (around headings, next to one another, before the end of an
#   indented block), which man page checkers (mandoc -T lint) report: one
#   is kept, before the next line of text;
# - keeps the leading spaces of a message shown in bold (the total line's
#   right-aligned figure): they become unpaddable spaces, which a table
#   cell does not strip.
# The page's first line tells man to run tbl, which its tables need (newer
# scdoc no longer writes it).
NR == 1 && $0 != "'\\\" t" { print "'\\\" t" }
/^\.(P|PP)$/ {
  if (prev ~ /^\.(TH|SH|SS|P|PP)( |$)/) next
  pending = 1
  next
}
pending && /^\.RE( |$)/ {
  print
  next
}
index($0, "\\fB") && $0 !~ /^[.']/ {
  out = ""
  rest = $0
  while ((i = index(rest, "\\fB")) > 0) {
    out = out substr(rest, 1, i + 2)
    rest = substr(rest, i + 3)
    j = index(rest, "\\f")
    if (j == 0) j = length(rest) + 1
    span = substr(rest, 1, j - 1)
    rest = substr(rest, j)
    if (match(span, /^ +/)) {
      lead = substr(span, 1, RLENGTH)
      gsub(/ /, "\\ ", lead)
      span = lead substr(span, RLENGTH + 1)
    }
    out = out span
  }
  $0 = out rest
}
{
  if (pending && $0 !~ /^\.(SH|SS|P|PP)( |$)/) print ".P"
  pending = 0
  print
  prev = $0
}
