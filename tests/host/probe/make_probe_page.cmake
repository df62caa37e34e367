# cmake -DPAGE=<index.html> -DKIT=<probe_kit.js> -DPROBE=<probe.js> -DOUT=<out.html> -P make_probe_page.cmake
# The kit and then the probe go in at the end of the page's body.
file(READ ${PAGE} page)
file(READ ${KIT} kit)
file(READ ${PROBE} probe)
string(FIND "${page}" "</body>" at REVERSE)
if(at LESS 0)
  message(FATAL_ERROR "no </body> in ${PAGE}")
endif()
string(SUBSTRING "${page}" 0 ${at} head)
string(SUBSTRING "${page}" ${at} -1 tail)
file(WRITE ${OUT} "${head}<script>\n${kit}</script>\n<script>\n${probe}</script>\n${tail}")
