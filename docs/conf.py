"""Sphinx configuration of Morvane's reference site.

The site documents the morvane package installed in the Python environment that
runs sphinx-build (scripts/docs.sh uses .venv), and the doctest builder runs
every example of the pages against it.
"""

import doctest

import morvane

project = "Morvane"
author = "The Morvane developers"
project_copyright = "The Morvane developers"
version = release = morvane.__version__

extensions = [
    "sphinx.ext.autodoc",
    "sphinx.ext.doctest",
]

exclude_patterns = ["_build"]
root_doc = "index"

html_theme = "alabaster"
html_theme_options = {
    "description": "A scientific computing runtime for Python",
    "page_width": "1280px",
    "body_max_width": "none",
    "sidebar_width": "220px",
}

# The API reference: nanobind gives every function and method its signature as
# the first line of its docstring.
autoclass_content = "both"
autodoc_docstring_signature = True

# Exception messages are part of what the examples show, so they are compared
# too (Sphinx's default ignores them).
doctest_default_flags = doctest.ELLIPSIS | doctest.DONT_ACCEPT_TRUE_FOR_1

doctest_global_setup = """
import morvane as mvn
import numpy as np

"""
