# Resources of the test probe module: one file and one string.
set(K3_RESOURCE_ENTRIES
  PRB 1 probe.txt
)
set(K3_RESOURCE_STRING_TABLES
  probe_strings.txt
)
