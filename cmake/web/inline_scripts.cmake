# Writes the page PAGE to OUTPUT with each of the SCRIPTS (a list of files)
# written into it where the page loads it by name,
# <script src="NAME"></script>:
#   cmake -DPAGE=index.html -DOUTPUT=site/index.html "-DSCRIPTS=a.js;b.js" -P inline_scripts.cmake
# A script that could end its element early, or open an HTML comment in
# it, is refused.
file(READ ${PAGE} page)
foreach(script IN LISTS SCRIPTS)
  get_filename_component(name ${script} NAME)
  file(READ ${script} text)
  string(TOLOWER "${text}" lower)
  if(lower MATCHES "</script|<!--")
    message(FATAL_ERROR "${script} cannot stand inside a script element")
  endif()
  set(tag "<script src=\"${name}\"></script>")
  string(FIND "${page}" "${tag}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE} does not load ${name} as ${tag}")
  endif()
  string(REPLACE "${tag}" "<script>\n${text}</script>" page "${page}")
endforeach()
file(WRITE ${OUTPUT} "${page}")
