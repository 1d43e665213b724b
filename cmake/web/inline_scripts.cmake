# Writes the page PAGE to OUTPUT with the SCRIPTS (a list of files) written
# into it where the page loads them by name, one after the other,
# <script src="NAME"></script> a line:
#   cmake -DPAGE=index.html -DOUTPUT=site/index.html "-DSCRIPTS=a.js;b.js" -P inline_scripts.cmake
# They become one script element, in their order: the parser runs each
# element as a task of its own and lets other work in between, which cost
# the first frame a millisecond. A script that could end its element early,
# or open an HTML comment in it, is refused.
file(READ ${PAGE} page)
set(tags "")
set(texts "")
foreach(script IN LISTS SCRIPTS)
  get_filename_component(name ${script} NAME)
  file(READ ${script} text)
  string(TOLOWER "${text}" lower)
  if(lower MATCHES "</script|<!--")
    message(FATAL_ERROR "${script} cannot stand inside a script element")
  endif()
  string(APPEND tags "<script src=\"${name}\"></script>\n")
  string(APPEND texts "${text}\n")
endforeach()
string(FIND "${page}" "${tags}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PAGE} does not load ${SCRIPTS} as\n${tags}")
endif()
string(REPLACE "${tags}" "<script>\n${texts}</script>\n" page "${page}")
file(WRITE ${OUTPUT} "${page}")
