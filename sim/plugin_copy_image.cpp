// The plug-in copy module's bytes, built into the program (sim/plugin_copy.cpp loads them).
asm(".pushsection .rodata.vlptv_plugin_copy,\"a\"\n"
    ".balign 64\n"
    ".globl vlptv_plugin_copy_image_begin\n"
    ".hidden vlptv_plugin_copy_image_begin\n"
    "vlptv_plugin_copy_image_begin:\n"
    ".incbin \"" VLPTV_PLUGIN_COPY_MODULE "\"\n"
    ".globl vlptv_plugin_copy_image_end\n"
    ".hidden vlptv_plugin_copy_image_end\n"
    "vlptv_plugin_copy_image_end:\n"
    ".popsection\n");
