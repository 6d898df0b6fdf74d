# Resources of the K3 module, embedded into each binary that calls
# k3_embed_resources(). Each entry is <type> <id> <file relative to this
# folder>; a (type, id) pair may appear once. Add the panel's layout,
# bitmaps and dialogs here as they arrive.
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

# String tables: each line "<id> <text>" becomes resource "STR" <id>.
set(K3_RESOURCE_STRING_TABLES
  strings.txt
)
