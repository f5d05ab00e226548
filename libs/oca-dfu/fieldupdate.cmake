# The field update: package and manifest, eligibility, procedure language,
# running an update, and the older firmware updater objects. Included from
# this folder's CMakeLists.txt.

target_sources(oca-dfu PRIVATE
    include/oca-dfu/fieldupdate/fieldupdate.h
    include/oca-dfu/fieldupdate/fieldupdatestatus.h
    include/oca-dfu/fieldupdate/ocafirmwareupdater.h
    src/fieldupdate/fieldupdate.cpp
    src/fieldupdate/fieldupdatereader.cpp
    src/fieldupdate/ocafirmwareupdater.cpp
    src/fieldupdate/preparation.cpp
    src/fieldupdate/procedure.cpp
)

# The embedded package: the manifest from the source tree and three images
# made at build time. Real firmware does not ship with the sources, so the
# images carry pseudo-random payload behind valid descriptors.
add_executable(oca-dfu-makeimage src/fieldupdate/generator/makeimage.cpp)
set_target_properties(oca-dfu-makeimage PROPERTIES AUTOMOC OFF AUTORCC OFF)

set(_fu_package_name KVS-M4-Release2-20241031-field-update)
set(_fu_package_dir ${CMAKE_CURRENT_BINARY_DIR}/fieldupdate/${_fu_package_name})
set(_fu_manifest ${CMAKE_CURRENT_SOURCE_DIR}/src/fieldupdate/package/update.dfu)

# name, file size, image length, version, descriptor tag, seed
set(_fu_images
    "app.bin|458752|452608|0x12bec6c0|0x434B5352|0x5EED0004"
    "boot.bin|16384|15540|0x08e888c9|0x434B534E|0x5EED0000"
    "tuning.bin|16384|12290|0x0c82988f|0x434B534F|0x5EED0001")
set(_fu_image_files)
set(_fu_qrc_entries "    <file alias=\"${_fu_package_name}/update.dfu\">${_fu_manifest}</file>\n")
foreach(_fu_image ${_fu_images})
    string(REPLACE "|" ";" _fu_fields "${_fu_image}")
    list(GET _fu_fields 0 _fu_file)
    list(SUBLIST _fu_fields 1 5 _fu_args)
    add_custom_command(OUTPUT ${_fu_package_dir}/${_fu_file}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_fu_package_dir}
        COMMAND oca-dfu-makeimage ${_fu_package_dir}/${_fu_file} ${_fu_args}
        DEPENDS oca-dfu-makeimage
        COMMENT "Generating firmware image ${_fu_file}"
        VERBATIM)
    list(APPEND _fu_image_files ${_fu_package_dir}/${_fu_file})
    string(APPEND _fu_qrc_entries
        "    <file alias=\"${_fu_package_name}/${_fu_file}\">${_fu_package_dir}/${_fu_file}</file>\n")
endforeach()

set(_fu_qrc ${CMAKE_CURRENT_BINARY_DIR}/fieldupdate/fwManifest.qrc)
file(GENERATE OUTPUT ${_fu_qrc} CONTENT
    "<RCC>\n  <qresource prefix=\"/fwManifest\">\n${_fu_qrc_entries}  </qresource>\n</RCC>\n")

# rcc is run by hand: AUTORCC would not know that the images are made by
# the commands above.
set(_fu_qrc_cpp ${CMAKE_CURRENT_BINARY_DIR}/fieldupdate/qrc_fwManifest.cpp)
add_custom_command(OUTPUT ${_fu_qrc_cpp}
    COMMAND Qt5::rcc --name fwManifest --output ${_fu_qrc_cpp} ${_fu_qrc}
    DEPENDS ${_fu_qrc} ${_fu_manifest} ${_fu_image_files}
    COMMENT "Embedding the field-update package"
    VERBATIM)
set_source_files_properties(${_fu_qrc_cpp} PROPERTIES GENERATED TRUE SKIP_AUTOMOC ON SKIP_AUTORCC ON)
target_sources(oca-dfu PRIVATE ${_fu_qrc_cpp})
