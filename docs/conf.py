"""Sphinx configuration of quorvil's site: MyST pages, executed notebooks, furo, nothing fetched from a network."""

import os
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE / "_ext"))

project = "quorvil"
author = "The quorvil developers"
copyright = "the quorvil developers"

extensions = [
    "myst_nb",  # brings myst_parser with it
    "sphinx.ext.autodoc",
    "sphinx_design",
    "quorvil_docs",
]

root_doc = "index"
exclude_patterns = ["_build", "_generated", "_ext", "**.ipynb_checkpoints", "Thumbs.db", ".DS_Store"]

# Every cross-reference must resolve; types from outside the project have no inventory to resolve against (the
# build is offline), so they are named, not linked.
nitpicky = True
nitpick_ignore_regex = [
    (r"py:(class|obj|data|exc)", r"(?!quorvil).*"),
    # The lab's types below its public names appear in signatures; their documentation is the code.
    (r"py:(class|obj|data|exc)", r"quorvil_lab\.[a-z_]+\.\w+"),
]

myst_enable_extensions = ["colon_fence", "deflist", "fieldlist", "attrs_inline", "substitution"]
myst_heading_anchors = 3

# The notebooks and the pages written as notebooks run on every build: the lab changes without Sphinx seeing it.
nb_execution_mode = "force"
nb_execution_raise_on_error = True
nb_execution_timeout = 300
nb_execution_show_tb = True
nb_merge_streams = True

autodoc_member_order = "bysource"
# The class-based documenters let an autodoc-process-signature hook give several signatures (overloads).
autodoc_use_legacy_class_based = True
autodoc_typehints = "signature"
# quorvil's docstrings are shown whole, first line included (quorvil_docs renders them as they are) and its
# signatures come from the type stubs.
autodoc_docstring_signature = False
python_use_unqualified_type_names = True
add_module_names = False

html_theme = "furo"
html_title = "quorvil"
html_static_path = ["_static"]
html_css_files = ["quorvil.css"]
# What the build generates beside the pages (the players of each family) is served from the site's root.
html_extra_path = ["_generated/site"]
html_show_sourcelink = False
html_copy_source = False

# The executed pages import the tiny preset they measure with from _ext; their kernels inherit this path.
os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [str(HERE / "_ext"), os.environ.get("PYTHONPATH")]))
