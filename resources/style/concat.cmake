# Joins the shared style rules and the rules of one platform into one style sheet:
#   cmake -DCOMMON=common.qss -DPLATFORM=ui.qss -DOUTPUT=ui.css -P concat.cmake
file(READ "${COMMON}" common)
file(READ "${PLATFORM}" platform)
get_filename_component(common_name "${COMMON}" NAME)
get_filename_component(platform_name "${PLATFORM}" NAME)
file(WRITE "${OUTPUT}.building"
     "/* Orvelle application style sheet, built from ${common_name} and ${platform_name}. */\n\n${common}\n${platform}")
file(RENAME "${OUTPUT}.building" "${OUTPUT}")
