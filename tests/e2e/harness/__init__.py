"""The end-to-end harness, one module per concern; e2e_harness gathers the public names."""
