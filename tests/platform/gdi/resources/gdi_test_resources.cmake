# Resources of the GDI tests: one 2x2 bitmap (bottom row red, green; top row
# blue, white), 32 bits per pixel, bottom-up.
set(K3_RESOURCE_ENTRIES
  BITMAP 7 check.dib
)
