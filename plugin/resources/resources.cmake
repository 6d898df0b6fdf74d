# Resources of the K3 module, embedded into each binary that calls
# k3_embed_resources(). Each entry is <type> <id> <file relative to this
# folder> (or an absolute path for a file made at build time); a (type, id)
# pair may appear once.
set(K3_RESOURCE_ENTRIES
  XPRM 1000 parameters.xml
  XPST 1000 presets.xml
  XCLI 1001 components.xml
  XDAE 1000 daeflags.xml
  # The control panel of every component.
  XGUI 1000 layout.xml
  # Code for the outside DSP card, one block per process-code description;
  # carried as opaque bytes.
  DSP 3701 dsp/dsp3701.bin
  DSP 3702 dsp/dsp3702.bin
  DSP 3703 dsp/dsp3703.bin
  DSP 3704 dsp/dsp3704.bin
  # The control-surface page table that DSP-card hosts read from a file.
  PGTL 1000 pgtl/pgtl1000.bin
  AIFF 100 aiff/aiff100.bin
  AIFF 101 aiff/aiff101.bin
  AIFF 102 aiff/aiff102.bin
  AIFF 103 aiff/aiff103.bin
  AIFF 104 aiff/aiff104.bin
  AIFF 105 aiff/aiff105.bin
)

# The panel's pictures and dialog templates, drawn and written at build time
# by tools/k3art into the build folder: "BITMAP" <id> is a packed DIB,
# "DIALOG" <id> a binary dialog template. The sliders' shadow images
# (10135, 10139) named by the layout are deliberately absent: the sliders
# draw without them.
set(K3_ART_BITMAPS
  # tool buttons: about, help, captioned, setup switches
  100 101 132 133 136 137 157 158 165 166
  # value boxes of meters and sliders
  128 138
  # polarity and swap keys: selection states and the algorithm's on/off pairs
  129 130 131 172 194 195 196 197 173 174 175 176
  212 213 198 199 210 211 134 135
  # keys with value texts: input mode, meter mode, bass trim; a spare key
  140 141 142 190 191 192 193 143 147 148 149
  # slider knobs, slider scales, spare tracks
  151 152 153 154 161 162 163 164 10128 10129 10130 10131 10132
  # meters, graph, about picture, panel backgrounds
  139 10134 10141 13700 13710 13711 13712
)
set(K3_ART_DIALOGS 2002 102 103 2003)
if(DEFINED K3_RESOURCE_BUILD_DIR)
  foreach(id IN LISTS K3_ART_BITMAPS)
    list(APPEND K3_RESOURCE_ENTRIES BITMAP ${id} "${K3_RESOURCE_BUILD_DIR}/art/bitmap${id}.dib")
  endforeach()
  foreach(id IN LISTS K3_ART_DIALOGS)
    list(APPEND K3_RESOURCE_ENTRIES DIALOG ${id} "${K3_RESOURCE_BUILD_DIR}/art/dialog${id}.bin")
  endforeach()
  set(K3_RESOURCE_GENERATOR_TARGETS k3art_resources)
endif()

# String tables: each line "<id> <text>" becomes resource "STR" <id>.
set(K3_RESOURCE_STRING_TABLES
  strings.txt
)
