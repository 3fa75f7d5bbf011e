# Drops the paragraph macros that scdoc writes where they start no
# paragraph (around headings, next to one another, before the end of an
# indented block), which man page checkers (mandoc -T lint) report: one
# is kept, before the next line of text.
/^\.P$/ {
  if (prev ~ /^\.(TH|SH|SS|P)( |$)/) next
  pending = 1
  next
}
pending && /^\.RE( |$)/ {
  print
  next
}
{
  if (pending && $0 !~ /^\.(SH|SS|P)( |$)/) print ".P"
  pending = 0
  print
  prev = $0
}
