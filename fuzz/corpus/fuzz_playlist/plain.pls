[playlist]
NumberOfEntries=2
File2=http://b.vantuo.test/
File1=https://a.vantuo.test/x
Title1=A
Version=2
